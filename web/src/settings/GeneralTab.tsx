import { openGetStarted, setDockIcon } from "../native/commands";
import { setMultipleTimers } from "../native/settings";
import { autostartDisable, autostartEnable, openUrl } from "../native/shell";
import { serviceOrigin } from "../sync/config";
import type { Patch, SettingsValues, ThemeChoice } from "./model";
import { CheckRow, Divider, Note, SettingRow } from "./parts";

const ignore = () => undefined;

export interface UpdateActions {
  check: () => void;
  setAutoUpdate: (on: boolean) => void;
  setTheme: (theme: ThemeChoice) => void;
  panel: () => preact.ComponentChildren;
}

export function GeneralTab({ v, patch, actions }: { v: SettingsValues; patch: Patch; actions: UpdateActions }) {
  const parallelOn = v.accountParallel && v.multipleTimers;
  return (
    <div class="set-form">
      <CheckRow
        label="Open at login"
        checked={v.openAtLogin}
        onChange={(on) => {
          patch({ openAtLogin: on });
          (on ? autostartEnable() : autostartDisable()).catch(ignore);
        }}
        note="Start Quorvia Time automatically when you sign in to this machine."
      />
      <CheckRow
        label={"Show icon in " + "the taskbar"}
        checked={v.dockIcon}
        onChange={(on) => {
          patch({ dockIcon: on });
          setDockIcon(on).catch(ignore);
        }}
        note={
          "Off by default — the tray icon is the app’s only presence. Turn this on for a " +
          "taskbar button" +
          " and a normal app switcher entry, the way most apps behave."
        }
      />
      <CheckRow
        label="Allow more than one timer at a time"
        checked={parallelOn}
        disabled={!v.accountParallel}
        onChange={(on) => {
          patch({ multipleTimers: on });
          setMultipleTimers(on).catch(ignore);
        }}
        note={
          v.accountParallel
            ? "On, starting a timer while another is running keeps both going. Off, starting one stops the other."
            : "Your account allows one timer at a time. An admin can change that in Quorvia under Time → Settings → General, “Let people run more than one timer at once”."
        }
      />
      <SettingRow label="Walkthrough">
        <button type="button" class="trk-link" onClick={() => openGetStarted().catch(ignore)}>
          Show the walkthrough again
        </button>
        <Note>
          The short guided tour shown the first time you sign in — the shortcut, the idle prompt and the daily reminder.
          Everything it sets is on these tabs too.
        </Note>
      </SettingRow>
      <SettingRow label="Help">
        <button type="button" class="trk-link" onClick={() => openUrl(`${serviceOrigin}/docs/desktop`).catch(ignore)}>
          Open the Quorvia Time guide
        </button>
        <Note>
          The manual for this app — the timer, working offline, activity recording, the autotracker and the browser
          extensions. Opens in your browser.
        </Note>
      </SettingRow>
      <SettingRow label="Appearance" htmlFor="theme">
        <select
          id="theme"
          class="fld"
          value={v.theme}
          onChange={(e) => actions.setTheme((e.currentTarget as HTMLSelectElement).value as ThemeChoice)}
        >
          <option value="system">Sync with system</option>
          <option value="light">Light</option>
          <option value="dark">Dark</option>
        </select>
      </SettingRow>
      <Divider />
      <SettingRow label="Updates">
        <Note>
          {v.version ? `Quorvia Time v${v.version}` : "Quorvia Time"} — checked when the app starts, once a day after that,
          and each time this window opens.
        </Note>
        <div>
          <button type="button" class="btn" disabled={v.checking} onClick={actions.check}>
            {v.checking ? "Checking…" : "Check for Updates"}
          </button>
        </div>
        {v.upToDate && <Note>You’re up to date.</Note>}
        {v.updateError && <p class="err">{v.updateError}</p>}
      </SettingRow>
      {v.installsItself && (
        <CheckRow
          label="Install updates automatically"
          checked={v.autoUpdate}
          onChange={actions.setAutoUpdate}
          note="Off by default. On, an update found at startup or during the daily check downloads and installs itself, with the timer window up to say so while it happens. It never restarts on its own — it waits and offers you the button, so nothing you are in the middle of is closed underneath you."
        />
      )}
      {v.update && <div class="set-span">{actions.panel()}</div>}
    </div>
  );
}
