import type { SettingsValues } from "./model";

/** The update offer of the Updates row. */
export function UpdateOffer(props: {
  v: SettingsValues;
  downloadUrl: string;
  onInstall: () => void;
  onRestart: () => void;
  onDownload: (url: string) => void;
}) {
  const { v } = props;
  if (!v.update) return null;
  const installing = v.updateStep === "installing";
  return (
    <section class="panel">
      <h2 class="title">
        {installing ? "Updating" : "Update available"} — {v.update.version}
      </h2>
      {v.updateStep === "installed" ? (
        <>
          <p class="note">Installed. Restart to finish.</p>
          <div class="foot">
            <button type="button" class="btn btn--primary" onClick={props.onRestart}>
              Restart now
            </button>
          </div>
        </>
      ) : v.installsItself ? (
        <div class="foot">
          <button type="button" class="btn btn--primary" disabled={installing} onClick={props.onInstall}>
            {installing ? "Installing…" : "Install"}
          </button>
        </div>
      ) : (
        <div class="foot">
          <button type="button" class="btn btn--primary" onClick={() => props.onDownload(props.downloadUrl)}>
            Download update
          </button>
        </div>
      )}
    </section>
  );
}
