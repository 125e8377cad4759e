import "./walkthrough.css";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { setHotkey, settingSet } from "../native/commands";
import { DEFAULT_HOTKEY } from "../settings/accelerator";
import { ShortcutRecorder } from "../settings/ShortcutRecorder";
import { REGISTER_FAILED } from "../settings/ShortcutsTab";
import { idleMinutesInput } from "../settings/values";
import { announceSessionChanged } from "../sync/session";
import { StepArt } from "./art";
import { nextStep, previousStep, STEPS, stepButtons } from "./steps";

const ignore = () => undefined;

export function GetStartedWindow({ onFinished }: { onFinished: () => void }) {
  const [index, setIndex] = useState(0);
  const [hotkey, setHotkeyValue] = useState(DEFAULT_HOTKEY);
  const [hotkeyError, setHotkeyError] = useState<string | null>(null);
  const [idle, setIdle] = useState(10);
  const [remindAt, setRemindAt] = useState("");
  const step = STEPS[index];
  // Every step hands the focus to its accent button, so Enter alone walks through to the end.
  const accent = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => accent.current?.focus(), [index]);

  const finish = async () => {
    await settingSet("onboarding_done", "1").catch(ignore);
    await announceSessionChanged().catch(ignore);
    onFinished();
  };

  const record = (accelerator: string) =>
    setHotkey(accelerator).then(
      () => {
        setHotkeyValue(accelerator);
        setHotkeyError(null);
      },
      (e) => setHotkeyError(String(e)),
    );

  return (
    <main class="app getstarted">
      <div class="dots" aria-hidden="true">
        {STEPS.map((s, i) => (
          <span key={s.id} class={`dot${i === index ? " dot--on" : ""}`} />
        ))}
      </div>
      <div class="getstarted-body">
        <StepArt step={step.id} accelerator={hotkey} />
        <h1 class="title getstarted-title">{step.title}</h1>
        <p class="note getstarted-sub">{step.sub}</p>
        {step.id === "shortcut" && (
          <div class="gs-control">
            <label class="lbl" for="gs-hotkey">
              Start/stop shortcut
            </label>
            <ShortcutRecorder id="gs-hotkey" value={hotkey} onChange={record} />
            {hotkeyError !== null && <p class="err">{REGISTER_FAILED + hotkeyError}</p>}
            <p class="note">There’s a second one for showing or hiding the window — set it any time from Settings.</p>
          </div>
        )}
        {step.id === "idle" && (
          <div class="gs-control">
            <label class="lbl lbl--question" for="gs-idle">
              Ask about idle time after
            </label>
            <span class="fld-inline">
              <input
                id="gs-idle"
                class="fld"
                type="number"
                min={1}
                max={240}
                step={1}
                value={idle}
                onChange={(e) => {
                  const input = e.currentTarget as HTMLInputElement;
                  const minutes = idleMinutesInput(input.value);
                  input.value = String(minutes);
                  setIdle(minutes);
                  settingSet("idle_minutes", String(minutes)).catch(ignore);
                }}
              />
              <span class="fld-unit">minutes</span>
            </span>
          </div>
        )}
        {step.id === "reminder" && (
          <div class="gs-control">
            <label class="lbl lbl--question" for="gs-remind">
              Remind me if no timer is running by
            </label>
            <input
              id="gs-remind"
              class="fld"
              type="time"
              value={remindAt}
              onChange={(e) => {
                const value = (e.currentTarget as HTMLInputElement).value;
                setRemindAt(value);
                settingSet("remind_at", value).catch(ignore);
              }}
            />
          </div>
        )}
      </div>
      <div class="foot">
        {stepButtons(index).map((b) => (
          <button
            key={b.label}
            type="button"
            ref={b.accent ? accent : undefined}
            class={`btn${b.accent ? " btn--accent" : ""}`}
            onClick={() => {
              if (b.action === "finish") void finish();
              else setIndex(b.action === "next" ? nextStep : previousStep);
            }}
          >
            {b.label}
          </button>
        ))}
      </div>
    </main>
  );
}
