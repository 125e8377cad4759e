import { useEffect, useRef, useState } from "preact/hooks";
import { closeCurrentWindow } from "../native/bridge";
import { updateInstalled } from "../native/commands";
import { openUrl } from "../native/shell";
import { serviceOrigin } from "../sync/config";
import {
  checkForUpdate,
  installWithProgress,
  readAutoUpdate,
  readUpdateMode,
  restartApp,
  type DownloadProgress,
  type Update,
  type UpdateStep,
} from "./update";
import { UpdatePanel } from "./UpdatePanel";
import "./update.css";

const ignore = () => {};

/** The update window: checks once, offers the update, installs it and offers the restart. */
export function UpdateWindow() {
  const [update, setUpdate] = useState<Update | null>(null);
  const [step, setStep] = useState<UpdateStep>("ready");
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [selfUpdate, setSelfUpdate] = useState(true);
  const [needsPassword, setNeedsPassword] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  const downloadUrl = `${serviceOrigin}/download`;

  const install = async (u: Update) => {
    setStep("installing");
    setProgress(null);
    setError(null);
    try {
      await installWithProgress(u, (p) => alive.current && setProgress(p));
      if (!alive.current) return;
      setStep("installed");
      updateInstalled().catch(ignore);
    } catch (e) {
      if (!alive.current) return;
      setStep("ready");
      setError(`The update could not be installed: ${String(e)}`);
    }
  };

  useEffect(() => {
    alive.current = true;
    (async () => {
      const found = await checkForUpdate();
      if (!alive.current) return;
      if (!found) {
        closeCurrentWindow();
        return;
      }
      setUpdate(found);
      const type = await readUpdateMode();
      if (!alive.current) return;
      setSelfUpdate(type !== "none");
      setNeedsPassword(type === "prompted");
      if (type === "unattended" && (await readAutoUpdate()) && alive.current) install(found);
    })();
    return () => {
      alive.current = false;
    };
  }, []);

  const restart = () =>
    restartApp().catch((e) =>
      setError(`Quorvia Time could not restart itself: ${String(e)}. Quit it from the tray and reopen.`),
    );

  if (!update) return <main class="app app--center" />;
  return (
    <main class="app app--center update-shell">
      <UpdatePanel
        update={update}
        step={step}
        progress={progress}
        selfUpdate={selfUpdate}
        needsPassword={needsPassword}
        downloadUrl={downloadUrl}
        className="update-panel"
        onInstall={() => install(update)}
        onRestart={restart}
        onDownload={(url) => openUrl(url).catch(ignore)}
      />
      {error && <p class="err">{error}</p>}
    </main>
  );
}
