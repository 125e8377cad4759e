// The activity view's pure parts: clock times, the grouping mode, screenshots per group and
// their asset addresses, and the selection rules.
import type { ActivityGroup } from "../activity/group";
import type { ScreenshotRow } from "../native/types";

export type Selection = { anchor: number; end: number } | null;

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as HH:MM on the 24-hour clock. */
export function clockTime(unix: number): string {
  const d = new Date(unix * 1000);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function groupModeOf(text: string | null | undefined): "dynamic" | "fixed15" | "item" {
  return text === "fixed15" || text === "item" ? text : "dynamic";
}

/** The screenshots taken inside one of the group's spans (from included, to excluded). */
export function shotsInGroup(group: ActivityGroup, shots: readonly ScreenshotRow[]): ScreenshotRow[] {
  return shots.filter((s) => group.spans.some((span) => s.taken_at >= span.from && s.taken_at < span.to));
}

/** An absolute path stays; any other is under the shots folder. Served by the asset protocol. */
export function screenshotUrl(folder: string, path: string): string {
  const absolute = path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path);
  const full = absolute ? path : `${folder}/${path}`;
  return `asset://localhost/${encodeURIComponent(full)}`;
}

/** The selection after a click on the group at `n`; covered groups ignore clicks. */
export function clickSelection(sel: Selection, n: number, shift: boolean, covered: boolean): Selection {
  if (covered) return sel;
  if (shift && sel) return { anchor: sel.anchor, end: n };
  if (sel && sel.anchor === n && sel.end === n) return null;
  return { anchor: n, end: n };
}

/** The positions between the two ends (both included) whose groups are not covered. */
export function selectedPositions(sel: Selection, count: number, covered: (n: number) => boolean): number[] {
  if (!sel) return [];
  const out: number[] = [];
  for (let n = Math.min(sel.anchor, sel.end); n <= Math.max(sel.anchor, sel.end) && n < count; n++)
    if (!covered(n)) out.push(n);
  return out;
}
