import "./recorder.css";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { formatAccelerator, LOGO_KEYS, recorderKey } from "./accelerator";

interface Props {
  value: string;
  onChange: (accelerator: string) => void;
  id?: string;
}

/** A button that records the next key combination; it shows only the `value` it is handed. */
export function ShortcutRecorder({ value, onChange, id }: Props) {
  const [recording, setRecording] = useState(false);
  const changed = useRef(onChange);
  changed.current = onChange;

  // A layout effect, so the listener is gone as soon as recording stops is drawn.
  useLayoutEffect(() => {
    if (!recording) return;
    // Capture phase on the window: the keys reach nothing else while recording.
    // The logo keys are followed by hand: WebKitGTK sets no modifier flag for Super.
    const logo = new Set<string>();
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (LOGO_KEYS.has(e.code)) logo.add(e.code);
      const step = recorderKey(e, logo.size > 0);
      if (step.recording) return;
      setRecording(false);
      if (step.accelerator !== null) changed.current(step.accelerator);
    };
    const onKeyUp = (e: KeyboardEvent) => {
      logo.delete(e.code);
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
  }, [recording]);

  const label = formatAccelerator(value);
  return (
    <button
      type="button"
      id={id}
      class={`btn shortcut-recorder${recording ? " shortcut-recorder--on" : ""}`}
      onClick={() => setRecording(true)}
      onBlur={() => setRecording(false)}
    >
      {recording ? "Press a key combination…" : label === "" ? "Click to set" : label}
    </button>
  );
}
