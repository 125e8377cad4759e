import { downloadPercent, type DownloadProgress, type Update, type UpdateStep } from "./update";

/** The download bar: a determinate track with its percentage, or the waiting track without a size. */
export function DownloadBar(props: { progress: DownloadProgress | null }) {
  const pct = downloadPercent(props.progress);
  const range = pct === null ? {} : { "aria-valuemin": 0, "aria-valuemax": 100, "aria-valuenow": pct };
  return (
    <div class="dl">
      <div
        class={pct === null ? "dl-track dl-track--wait" : "dl-track"}
        role="progressbar"
        aria-label="Download progress"
        {...range}
      >
        <div class="dl-fill" style={pct === null ? undefined : { width: `${pct}%` }} />
      </div>
      {pct !== null && <span class="dl-pct">{pct}%</span>}
    </div>
  );
}

export interface UpdatePanelProps {
  update: Update;
  step: UpdateStep;
  progress: DownloadProgress | null;
  selfUpdate: boolean;
  needsPassword: boolean;
  downloadUrl: string;
  className?: string;
  onInstall: () => void;
  onRestart: () => void;
  onDownload: (url: string) => void;
}

/** The update offer of the update window and the settings screen. */
export function UpdatePanel(props: UpdatePanelProps) {
  const installing = props.step === "installing";
  return (
    <section class={props.className ? `panel ${props.className}` : "panel"}>
      <h2 class="title">
        {installing ? "Updating" : "Update available"} — {props.update.version}
      </h2>
      {props.step === "installed" ? (
        <>
          <p class="note">Installed. Restart to finish.</p>
          <div class="foot">
            <button type="button" class="btn btn--primary" onClick={props.onRestart}>
              Restart now
            </button>
          </div>
        </>
      ) : props.selfUpdate ? (
        <>
          {installing && (
            <>
              <DownloadBar progress={props.progress} />
              <p class="note">Keep working — you will be asked to restart when it is ready.</p>
            </>
          )}
          {!installing && props.needsPassword && (
            <p class="note">Your system will ask for your password to install the package.</p>
          )}
          <div class="foot">
            <button type="button" class="btn btn--primary" disabled={installing} onClick={props.onInstall}>
              {installing ? "Installing…" : "Install"}
            </button>
          </div>
        </>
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
