import { setHotkey, setShowHotkey } from "../native/commands";
import { DEFAULT_HOTKEY, DEFAULT_SHOW_HOTKEY } from "./accelerator";
import type { Patch, SettingsValues } from "./model";
import { Intro, Note, SettingRow } from "./parts";
import { ShortcutRecorder } from "./ShortcutRecorder";

export const REGISTER_FAILED = "That shortcut could not be registered: ";

function ShortcutRow(props: {
  label: string;
  id: string;
  value: string;
  fallback: string;
  error: string | null;
  note: string;
  send: (accelerator: string) => void;
}) {
  return (
    <SettingRow label={props.label} htmlFor={props.id}>
      <div class="fld-inline">
        <ShortcutRecorder id={props.id} value={props.value} onChange={props.send} />
        <button type="button" class="btn" disabled={props.value === props.fallback} onClick={() => props.send(props.fallback)}>
          Reset to Default
        </button>
      </div>
      <Note>{props.note}</Note>
      {props.error !== null && <p class="err">{REGISTER_FAILED + props.error}</p>}
    </SettingRow>
  );
}

export function ShortcutsTab({ v, patch }: { v: SettingsValues; patch: Patch }) {
  const sendShow = (accelerator: string) =>
    setShowHotkey(accelerator).then(
      () => patch({ showHotkey: accelerator, showHotkeyError: null }),
      (e) => patch({ showHotkeyError: String(e) }),
    );
  const sendStart = (accelerator: string) =>
    setHotkey(accelerator).then(
      () => patch({ hotkey: accelerator, hotkeyError: null }),
      (e) => patch({ hotkeyError: String(e) }),
    );
  return (
    <div class="set-form">
      <Intro>Both work from any app, without bringing this one to the front.</Intro>
      <ShortcutRow
        label="Show/hide the window"
        id="show-hotkey"
        value={v.showHotkey}
        fallback={DEFAULT_SHOW_HOTKEY}
        error={v.showHotkeyError}
        note="Bring the timer to the front from anywhere, or hide it again."
        send={sendShow}
      />
      <ShortcutRow
        label="Start/stop the timer"
        id="hotkey"
        value={v.hotkey}
        fallback={DEFAULT_HOTKEY}
        error={v.hotkeyError}
        note="Start or stop whatever you were last tracking, without opening the window."
        send={sendStart}
      />
    </div>
  );
}
