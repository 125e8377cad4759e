import "./recorder.css";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { formatAccelerator, recorderKey } from "./accelerator";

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
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const step = recorderKey(e);
      if (step.recording) return;
      setRecording(false);
      if (step.accelerator !== null) changed.current(step.accelerator);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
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
