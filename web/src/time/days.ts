// Days are "YYYY-MM-DD" in the local calendar; weeks run Monday to Sunday.

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** Local midnight of the day; a missing month or day counts as 1. */
export function parseDay(day: string): Date {
  const [y, m, d] = day.split("-").map((p) => Number.parseInt(p, 10));
  return new Date(y, (m || 1) - 1, d || 1);
}

export function formatDay(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** Moves on the calendar, not by 24-hour steps, so a clock change never skips or repeats a day. */
export function addDays(day: string, n: number): string {
  const d = parseDay(day);
  d.setDate(d.getDate() + n);
  return formatDay(d);
}

/** [local midnight, next local midnight) in Unix seconds; 23 or 25 hours long across a clock change. */
export function dayRange(day: string): [number, number] {
  const start = parseDay(day);
  const end = parseDay(addDays(day, 1));
  return [Math.floor(start.getTime() / 1000), Math.floor(end.getTime() / 1000)];
}

export function weekStart(day: string): string {
  const w = parseDay(day).getDay();
  return addDays(day, w === 0 ? -6 : 1 - w);
}

export function weekDays(day: string): string[] {
  const monday = weekStart(day);
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

export function dayLetters(): string[] {
  return ["M", "T", "W", "T", "F", "S", "S"];
}

export function dayLabel(day: string, today: string): string {
  const date = parseDay(day);
  if (day === today) {
    return `Today, ${date.toLocaleDateString(undefined, { month: "short", day: "numeric" })}`;
  }
  return date.toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" });
}

/** Hours with two decimals. toFixed rounds the double's exact value, an exact half going up. */
export function formatHours(seconds: number): string {
  return (Math.max(0, seconds) / 3600).toFixed(2);
}

const count = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"}`;

export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds + 0.5));
  if (s < 60) return "less than a minute";
  const minutes = Math.floor(s / 60);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours === 0) return count(minutes, "minute");
  if (rest === 0) return count(hours, "hour");
  return `${count(hours, "hour")} ${count(rest, "minute")}`;
}

const CLOCK = /^(\d+):(\d{1,2})(?::(\d{1,2}))?$/;
const DECIMAL = /^(?:\d+\.?\d*|\.\d+)$/;

/** h:mm, h:mm:ss or decimal hours to seconds; null for anything else. */
export function parseDuration(text: string): number | null {
  const t = text.trim();
  if (t === "") return null;
  const clock = CLOCK.exec(t);
  if (clock) {
    const h = Number(clock[1]);
    const m = Number(clock[2]);
    const s = clock[3] === undefined ? 0 : Number(clock[3]);
    if (m > 59 || s > 59) return null;
    return h * 3600 + m * 60 + s;
  }
  if (DECIMAL.test(t)) return Math.floor(Number(t) * 3600 + 0.5);
  return null;
}

/**
 * What a duration field keeps of a keystroke: digits and either up to two ":" or one ".".
 * A decimal comma is the decimal point ("1,5" is an hour and a half); a duration has no thousands.
 */
export function filterDurationInput(text: string): string {
  const kept = text.replace(/,/g, ".").replace(/[^0-9:.]/g, "");
  if (kept.includes(":")) {
    let colons = 0;
    return [...kept.replace(/\./g, "")]
      .filter((c) => c !== ":" || ++colons <= 2)
      .join("");
  }
  let dot = false;
  return [...kept].filter((c) => c !== "." || (!dot && (dot = true))).join("");
}
