// Fills the picker cache from the service's picker call.
import { cacheGet, cachePut } from "../native/commands";
import { setAccountParallelTimers } from "../native/settings";
import type { CacheKind, CacheRow } from "../native/types";
import { nowSeconds } from "../time/clock";
import { errorDetail, isOk, OfflineError, paths, readJson, serviceFetch, type PickerResponse } from "./service";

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

export async function refreshPickerCache(force = false): Promise<void> {
  if (!force && lastRefresh !== 0 && nowSeconds() - lastRefresh < PICKER_INTERVAL) return;
  const res = await serviceFetch("GET", paths.picker);
  if (!isOk(res)) throw new OfflineError(await errorDetail(res));
  const picker = (await readJson(res)) as PickerResponse;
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
