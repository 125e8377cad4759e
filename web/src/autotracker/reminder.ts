// The reminder: a bubble when no primary timer runs during the chosen time of day.
import { entryRunning, notify, settingGet, settingSet } from "../native/commands";
import type { Bubble } from "../native/types";
import { readSettingText } from "./settingsText";

export const REMINDER_POLL_MS = 60_000;

/** H:MM or HH:MM to minutes after midnight; null for anything else. */
export function parseTimeOfDay(text: string | null | undefined): number | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec((text ?? "").trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return null;
  return h * 60 + min;
}

/** The weekdays (0 Sunday to 6 Saturday), or null for every day. */
export function parseWeekdays(text: string | null | undefined): number[] | null {
  const t = (text ?? "").trim();
  if (t === "") return null;
  const days = t
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map(Number)
    .filter((n) => Number.isInteger(n) && n >= 0 && n <= 6);
  return days.length > 0 ? days : null;
}

export interface ReminderSettings {
  at: string;
  until: string;
  every: string;
  days: string;
}

/** Whether a reminder is due at `now` (Unix seconds, judged in the local calendar). */
export function reminderDue(
  now: number,
  s: ReminderSettings,
  lastFired: number | null,
  primaryRunning: boolean,
): boolean {
  const start = parseTimeOfDay(s.at);
  if (start === null || primaryRunning) return false;
  const end = parseTimeOfDay(s.until) ?? start + 120;
  const local = new Date(now * 1000);
  const minute = local.getHours() * 60 + local.getMinutes();
  if (minute < start || minute >= end) return false;
  const days = parseWeekdays(s.days);
  if (days && !days.includes(local.getDay())) return false;
  const every = Number(s.every);
  const interval = Math.max(1, s.every.trim() !== "" && Number.isFinite(every) && every !== 0 ? every : end - start);
  if (lastFired !== null && (now - lastFired) / 60 < interval) return false;
  return true;
}

export const reminderBubble = (): Bubble => ({
  kind: "reminder",
  title: "No timer is running",
  body: "Start one to track what you are working on.",
  actions: [{ id: "start", label: "Start a timer", primary: true, target: "timer" }],
  fadeMs: 10_000,
});

const lastFiredOf = (text: string | null | undefined): number | null => {
  if (!text || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n !== 0 ? n : null;
};

export type ReminderLoop = ReturnType<typeof createReminderLoop>;

export function createReminderLoop(nowMs: () => number = () => Date.now()) {
  let settings: ReminderSettings = { at: "", until: "", every: "", days: "" };
  let timer: ReturnType<typeof setInterval> | null = null;
  let configured = false;
  const now = () => Math.floor(nowMs() / 1000);

  async function fireReminder(at: number): Promise<void> {
    await notify(reminderBubble()).catch(() => undefined);
    await settingSet("remind_last", String(at)).catch(() => undefined);
  }

  async function check(): Promise<void> {
    const [last, running] = await Promise.all([
      readSettingText(settingGet, "remind_last"),
      entryRunning().then(
        (e) => e,
        () => null,
      ),
    ]);
    const t = now();
    if (reminderDue(t, settings, lastFiredOf(last), running !== null)) await fireReminder(t);
  }

  function stop(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }

  /** Takes the four settings as read; the loop restarts only when one of them reads differently. */
  function configure(next: ReminderSettings): void {
    const same =
      configured &&
      next.at === settings.at &&
      next.until === settings.until &&
      next.every === settings.every &&
      next.days === settings.days;
    configured = true;
    settings = { ...next };
    if (same) return;
    stop();
    if (parseTimeOfDay(settings.at) === null) return;
    void check();
    timer = setInterval(() => void check(), REMINDER_POLL_MS);
  }

  /** Reads the four settings; a failed read keeps the value read before. */
  async function loadSettings(): Promise<void> {
    const keys = ["remind_at", "remind_until", "remind_every", "remind_days"] as const;
    const values = await Promise.all(keys.map((k) => readSettingText(settingGet, k)));
    const pick = (v: string | null | undefined, old: string) => (v === undefined ? old : (v ?? ""));
    configure({
      at: pick(values[0], settings.at),
      until: pick(values[1], settings.until),
      every: pick(values[2], settings.every),
      days: pick(values[3], settings.days),
    });
  }

  return { configure, loadSettings, check, fireReminder, dispose: stop };
}
