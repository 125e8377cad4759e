// What the number fields, the reminder days and the stored texts turn into. Every stored number is a
// whole count (minutes or seconds), so typed fractions are rounded to the nearest whole, halves up.

/** The typed text as a number, or null when it is empty or no number. */
export function typedNumber(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));
const roundHalfUp = (n: number) => Math.floor(n + 0.5);

/** A minutes field of 1 to 240 whose empty, zero or unreadable entry means 10. */
function minutesField(text: string): number {
  const n = typedNumber(text);
  if (n === null || n === 0) return 10;
  return clamp(roundHalfUp(n), 1, 240);
}

export const IDLE_MINUTES_DEFAULT = 10;

/** "Ask about idle time after" (settings and walkthrough). */
export const idleMinutesInput = minutesField;
/** "Take one every" (screenshots). */
export const shotMinutesInput = minutesField;

/** "Only track after": 0 to 3600 seconds, 0 for an empty or unreadable entry. */
export function trackerMinInput(text: string): number {
  return clamp(roundHalfUp(typedNumber(text) ?? 0), 0, 3600);
}

/** "Keep it running for": whole minutes 0 to 240 as typed; the store keeps them as seconds. */
export function graceInput(text: string): { minutes: number; seconds: number } {
  const minutes = clamp(roundHalfUp(typedNumber(text) ?? 0), 0, 240);
  return { minutes, seconds: minutes * 60 };
}

/** The stored grace in seconds shown as whole minutes, halves up (90 s shows 2). */
export function graceMinutesShown(seconds: number): number {
  return roundHalfUp(seconds / 60);
}

/** A stored `idle_minutes`: its number, or 10 when it is not a non-zero number. */
export function storedIdleMinutes(text: string): number {
  const n = typedNumber(text);
  return n === null || n === 0 ? IDLE_MINUTES_DEFAULT : n;
}

export const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;

function remindDayList(text: string): number[] {
  if (text === "") return [0, 1, 2, 3, 4, 5, 6];
  return text
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .map(Number)
    .filter((n) => Number.isInteger(n));
}

/** A day box is ticked when every day is meant (empty text) or its number is listed. */
export function remindDayOn(text: string, day: number): boolean {
  return text === "" || remindDayList(text).includes(day);
}

/** The `remind_days` text after ticking or unticking one day; no day left means every day (""). */
export function toggleRemindDay(text: string, day: number, on: boolean): string {
  const days = new Set(remindDayList(text));
  if (on) days.add(day);
  else days.delete(day);
  return [...days].sort((a, b) => a - b).join(",");
}
