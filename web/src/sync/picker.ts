// Fills the picker cache from the service's picker call.
import { cacheGet, cachePut } from "../native/commands";
import { setAccountParallelTimers } from "../native/settings";
import type { CacheKind, CacheRow } from "../native/types";
import { nowSeconds } from "../time/clock";
import { errorDetail, isOk, isRecord, OfflineError, paths, readJson, serviceFetch, UnreadableAnswerError, type PickerResponse } from "./service";

export const PICKER_INTERVAL = 900;

let lastRefresh = 0;

/** Forgets this window's last refresh (for tests). */
export function resetPickerClock(): void {
  lastRefresh = 0;
}

const list = <T>(v: T[] | undefined | null): T[] => (Array.isArray(v) ? v : []);
const text = (v: unknown) => (v === null || v === undefined ? "" : String(v));

export function projectActivityId(projectId: string, activityId: string): string {
  return `${projectId}:${activityId}`;
}

/** The six kinds in the order they are written. */
export function pickerRows(p: PickerResponse): [CacheKind, CacheRow[]][] {
  const byProject: CacheRow[] = [];
  const map = p.activities_by_project && typeof p.activities_by_project === "object" ? p.activities_by_project : {};
  for (const [projectId, activities] of Object.entries(map)) {
    for (const a of list(activities)) {
      byProject.push({ id: projectActivityId(projectId, text(a.id)), label: text(a.name), sub: projectId });
    }
  }
  return [
    ["project", list(p.projects).map((r) => ({ id: text(r.id), label: text(r.name), sub: text(r.company) }))],
    ["inactive_project", list(p.inactive_projects).map((r) => ({ id: text(r.id), label: text(r.name), sub: text(r.company) }))],
    ["activity", list(p.activities).map((r) => ({ id: text(r.id), label: text(r.name), sub: text(r.code) }))],
    ["project_activity", byProject],
    ["task", list(p.tasks).map((r) => ({ id: text(r.id), label: text(r.title), sub: `#${text(r.number)}` }))],
    ["ticket", list(p.tickets).map((r) => ({ id: text(r.id), label: text(r.subject), sub: `#${text(r.number)}` }))],
  ];
}

const isRowList = (v: unknown) =>
  Array.isArray(v) && v.every((r) => isRecord(r) && (typeof r.id === "string" || typeof r.id === "number"));
const LISTS = ["projects", "inactive_projects", "activities", "tasks", "tickets"] as const;

/**
 * Whether an answer is a picker: it carries at least one of the picker's fields, and each one it
 * carries has the picker's form. Anything else would empty the cache, so it is refused.
 */
export function isPickerResponse(v: Record<string, unknown>): boolean {
  const present = (k: string) => v[k] !== undefined && v[k] !== null;
  if (![...LISTS, "activities_by_project"].some(present)) return false;
  if (!LISTS.every((k) => !present(k) || isRowList(v[k]))) return false;
  const byProject = v.activities_by_project;
  return !present("activities_by_project") || (isRecord(byProject) && Object.values(byProject).every((l) => l === null || isRowList(l)));
}

export async function refreshPickerCache(force = false): Promise<void> {
  if (!force && lastRefresh !== 0 && nowSeconds() - lastRefresh < PICKER_INTERVAL) return;
  const res = await serviceFetch("GET", paths.picker);
  if (!isOk(res)) throw new OfflineError(await errorDetail(res));
  const answer = await readJson(res);
  if (!isPickerResponse(answer)) throw new UnreadableAnswerError("The service's picker answer is not a picker.");
  const picker = answer as PickerResponse;
  for (const [kind, rows] of pickerRows(picker)) await cachePut(kind, rows);
  await setAccountParallelTimers(picker.parallel_timers === true);
  lastRefresh = nowSeconds();
}

/** true when refreshed, false when the service could not be used. */
export async function forceRefreshPicker(): Promise<boolean> {
  try {
    await refreshPickerCache(true);
    return true;
  } catch (e) {
    if (e instanceof OfflineError) return false;
    throw e;
  }
}

export async function allProjects(): Promise<CacheRow[]> {
  const [active, inactive] = [await cacheGet("project"), await cacheGet("inactive_project")];
  return [...active, ...inactive];
}

export async function projectActivitiesFromCache(projectId: string): Promise<{ id: string; name: string }[]> {
  const prefix = `${projectId}:`;
  return (await cacheGet("project_activity"))
    .filter((r) => r.sub === projectId && r.id.startsWith(prefix))
    .map((r) => ({ id: r.id.slice(prefix.length), name: r.label }));
}
