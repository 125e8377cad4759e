// Entry presets: finished durations the person logs again with one click.
import type { EntryPreset } from "../native/settings";
import type { Entry } from "../native/types";
import { liveSeconds } from "../timer/operations";

export interface PresetFields {
  project_id: string;
  activity_id?: string | null;
  notes?: string;
  seconds: number;
}

export function presetKey(p: PresetFields): string {
  return [p.project_id, p.activity_id ?? "", (p.notes ?? "").trim(), p.seconds].join("|");
}

export function hasPreset(list: readonly EntryPreset[], fields: PresetFields): boolean {
  const key = presetKey(fields);
  return list.some((p) => presetKey(p) === key);
}

export function addPreset(list: readonly EntryPreset[], preset: EntryPreset): EntryPreset[] {
  return hasPreset(list, preset) ? [...list] : [...list, preset];
}

export function removePreset(list: readonly EntryPreset[], id: string): EntryPreset[] {
  return list.filter((p) => p.id !== id);
}

export function presetFromEntry(entry: Entry, id: string, now: number): EntryPreset {
  return {
    id,
    project_id: entry.project_id,
    activity_id: entry.activity_id ?? null,
    notes: entry.notes ?? "",
    seconds: liveSeconds(entry, now),
  };
}

export interface Labels {
  projects: Map<string, { label: string; sub?: string }>;
  activities: Map<string, { label: string; sub?: string }>;
}

export interface PresetRow {
  id: string;
  label: string;
  second: string;
  seconds: number;
}

export function presetRows(list: readonly EntryPreset[], labels: Labels): PresetRow[] {
  return list.map((p) => {
    const project = labels.projects.get(p.project_id);
    const projectLabel = project?.label ?? p.project_id;
    const notes = typeof p.notes === "string" ? p.notes.trim() : "";
    const activity = p.activity_id ? labels.activities.get(String(p.activity_id))?.label ?? "" : "";
    const second = [project?.sub ?? "", notes ? projectLabel : "", activity].filter((s) => s !== "").join(" · ");
    return { id: p.id, label: notes || projectLabel, second, seconds: p.seconds };
  });
}
