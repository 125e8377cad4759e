// A project's activities for the entry form: from the picker cache, else from the service.
import { projectActivitiesFromCache } from "../sync/picker";
import { fetchProjectActivities as fetchFromService } from "../sync/service";
import type { Activity } from "../ui/combo/fuzzy";

const MEMORY_MS = 60_000;
const memory = new Map<string, { at: number; list: Activity[] }>();

/** For tests: forgets what this window fetched. */
export function resetActivityMemory(): void {
  memory.clear();
}

export async function fetchProjectActivities(projectId: string, nowMs: () => number = Date.now): Promise<Activity[]> {
  const kept = memory.get(projectId);
  if (kept && nowMs() - kept.at < MEMORY_MS) return kept.list;
  const answer = await fetchFromService(projectId);
  const global = (answer.global ?? []).filter((a) => !a.hidden);
  const custom = (answer.custom ?? []).filter((a) => !a.archived);
  const list = [...global, ...custom]
    .map((a) => ({ id: String(a.id), name: String(a.name) }))
    .sort((a, b) => a.name.localeCompare(b.name));
  memory.set(projectId, { at: nowMs(), list });
  return list;
}

export async function projectActivities(projectId: string): Promise<Activity[]> {
  let cached: Activity[] = [];
  try {
    cached = await projectActivitiesFromCache(projectId);
  } catch {
    cached = [];
  }
  if (cached.length > 0) return cached;
  return fetchProjectActivities(projectId);
}
