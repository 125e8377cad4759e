// What the week view shows, computed from the stored entries and the running timers.
import type { Entry } from "../native/types";
import { liveSeconds } from "../timer/operations";
import type { Labels } from "./presets";

export type DayTotals = Record<string, number>;

export function liveDayTotals(stored: DayTotals, running: readonly Entry[], now: number): DayTotals {
  const totals = { ...stored };
  for (const e of running) {
    totals[e.spent_on] = (totals[e.spent_on] ?? 0) - (e.seconds ?? 0) + liveSeconds(e, now);
  }
  return totals;
}

export interface WeekRow {
  id: string;
  company: string;
  project: string;
  activity: string;
  notes: string;
  seconds: number;
  running: boolean;
  locked: boolean;
  project_id: string;
  activity_id: string | null;
}

const running = (e: Entry) => e.started_at != null && e.ended_at == null;

export function weekRows(entries: readonly Entry[], labels: Labels, now: number): WeekRow[] {
  return entries.map((e) => {
    const project = labels.projects.get(e.project_id);
    return {
      id: e.id,
      company: project?.sub ?? "",
      project: project?.label ?? e.project_id,
      activity: e.activity_id ? labels.activities.get(e.activity_id)?.label ?? "" : "",
      notes: e.notes ?? "",
      seconds: liveSeconds(e, now),
      running: running(e),
      locked: e.locked === 1,
      project_id: e.project_id,
      activity_id: e.activity_id ?? null,
    };
  });
}
