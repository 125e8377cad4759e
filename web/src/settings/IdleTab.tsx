import { writeFlag } from "../native/settings";
import { writeSetting, type Patch, type SettingsValues } from "./model";
import { CheckRow, Divider, Intro, Note, NumberField, SettingRow } from "./parts";
import { idleMinutesInput } from "./values";

const ignore = () => undefined;

export function IdleTab({ v, patch }: { v: SettingsValues; patch: Patch }) {
  return (
    <div class="set-form">
      <Intro>What happens to a running timer when you are not at the keyboard.</Intro>
      <SettingRow label="Ask about idle time after" htmlFor="idle">
        <NumberField
          id="idle"
          min={1}
          max={240}
          unit="minutes"
          value={v.idleMinutes}
          disabled={!v.idleAvailable}
          onInput={(text) => {
            const minutes = idleMinutesInput(text);
            patch({ idleMinutes: minutes });
            writeSetting("idle_minutes", String(minutes));
            return minutes;
          }}
        />
        {!v.idleAvailable && (
          <Note>
            Idle detection is off: this desktop session cannot be asked how long since the last input without guessing, so
            the app does not guess.
          </Note>
        )}
      </SettingRow>
      <Divider />
      <CheckRow
        label="Stop the running timer when I quit Quorvia Time"
        checked={v.stopOnQuit}
        onChange={(on) => {
          patch({ stopOnQuit: on });
          writeFlag("stop_on_quit", on).catch(ignore);
        }}
        note="Off by default. A running timer is never truncated automatically otherwise — an app update or a crash-and-relaunch looks the same as quitting, and stopping a real timer because of one would destroy real hours."
      />
    </div>
  );
}
