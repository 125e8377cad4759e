// Settings: text values under "setting:<key>" in the store. Readers fall back to the documented
// default when a value is absent, empty, malformed, or the read fails.
import { activityOpenApps, bridgeOpenTabs, settingGet, settingSet } from "./commands";
import type { Tab } from "./types";

export const settingKeys = {
  enabled: "activity_enabled",
  detail: "activity_detail",
  group: "activity_group",
  assign: "activity_assign",
  input: "activity_input",
  shots: "activity_shots",
  shotMinutes: "activity_shot_minutes",
  suggestIgnored: "suggest_ignored",
  suggestSnoozed: "suggest_snoozed",
  suggestNotify: "suggest_notify",
  trackerEnabled: "tracker_enabled",
  trackerStopNoMatch: "tracker_stop_no_match",
  trackerMinSeconds: "tracker_min_seconds",
  trackerParallel: "tracker_parallel",
  trackerGraceSeconds: "tracker_grace_seconds",
} as const;

/** The stored text, or null when absent or the read failed. */
export async function readSetting(key: string): Promise<string | null> {
  try {
    const v = await settingGet(key);
    return typeof v === "string" ? v : null;
  } catch {
    return null;
  }
}

/** On only when the stored value is exactly "1". */
export async function readFlag(key: string): Promise<boolean> {
  return (await readSetting(key)) === "1";
}

export function writeFlag(key: string, on: boolean): Promise<null> {
  return settingSet(key, on ? "1" : "0");
}

function numberOrNull(text: string | null): number | null {
  if (text === null || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** Whole minutes, or `fallback` for empty, zero, negative or non-numeric text. */
function positiveMinutes(text: string | null, fallback: number): number {
  const n = numberOrNull(text);
  return n !== null && n > 0 ? Math.floor(n) : fallback;
}

function idOrNull(text: string | null): string | null {
  return text ? text : null;
}

export type Theme = "light" | "dark" | "system";
export type ActivityDetail = "titles" | "apps";
export type ActivityGroupMode = "dynamic" | "fixed15" | "item";

/** One reader per setting, with the form and default the rest of the interface relies on. */
export const settings = {
  hotkey: async () => idOrNull(await readSetting("hotkey")),
  showHotkey: async () => idOrNull(await readSetting("show_hotkey")),
  onboardingDone: () => readFlag("onboarding_done"),
  dockIcon: () => readFlag("dock_icon"),
  stopOnQuit: () => readFlag("stop_on_quit"),
  idleMinutes: async () => positiveMinutes(await readSetting("idle_minutes"), 10),
  theme: async (): Promise<Theme> => {
    const v = await readSetting("theme");
    return v === "light" || v === "dark" ? v : "system";
  },
  autoUpdate: () => readFlag("auto_update"),
  lastProjectId: async () => idOrNull(await readSetting("last_project_id")),
  lastActivityId: async () => idOrNull(await readSetting("last_activity_id")),
  multipleTimers: () => readFlag("multiple_timers"),
  accountParallelTimers: () => readFlag("account_parallel_timers"),
  remindAt: async () => (await readSetting("remind_at")) ?? "",
  remindUntil: async () => (await readSetting("remind_until")) ?? "",
  remindEvery: async () => (await readSetting("remind_every")) ?? "",
  remindDays: async () => (await readSetting("remind_days")) ?? "",
  remindLast: async () => numberOrNull(await readSetting("remind_last")),
  activityEnabled: () => readFlag(settingKeys.enabled),
  activityDetail: async (): Promise<ActivityDetail> =>
    (await readSetting(settingKeys.detail)) === "titles" ? "titles" : "apps",
  activityGroup: async (): Promise<ActivityGroupMode> => {
    const v = await readSetting(settingKeys.group);
    return v === "fixed15" || v === "item" ? v : "dynamic";
  },
  activityAssign: () => readFlag(settingKeys.assign),
  activityInput: () => readFlag(settingKeys.input),
  activityShots: () => readFlag(settingKeys.shots),
  activityShotMinutes: async () => positiveMinutes(await readSetting(settingKeys.shotMinutes), 10),
  suggestNotify: async () => (await readSetting(settingKeys.suggestNotify)) !== "0",
  trackerEnabled: () => readFlag(settingKeys.trackerEnabled),
  trackerStopNoMatch: () => readFlag(settingKeys.trackerStopNoMatch),
  trackerMinSeconds: async () => numberOrNull(await readSetting(settingKeys.trackerMinSeconds)) ?? 0,
  trackerParallel: () => readFlag(settingKeys.trackerParallel),
  trackerGraceSeconds: async () => {
    const v = await readSetting(settingKeys.trackerGraceSeconds);
    if (v === null || v === "") return 600;
    return numberOrNull(v) ?? 0;
  },
  autotrackerRunningId: async () => idOrNull(await readSetting("autotracker_running_id")),
  autotrackerParallelIds: async () =>
    ((await readSetting("autotracker_parallel_ids")) ?? "").split(",").filter((s) => s !== ""),
  autotrackerOverlapAt: async () => numberOrNull(await readSetting("autotracker_overlap_at")),
};

// Flags with writers of their own.
export const accountParallelTimers = () => readFlag("account_parallel_timers");
export const setAccountParallelTimers = (on: boolean) => writeFlag("account_parallel_timers", on);
export const multipleTimers = () => readFlag("multiple_timers");
export const setMultipleTimers = (on: boolean) => writeFlag("multiple_timers", on);

/** Several timers at once need the account's permission and this machine's setting. */
export async function parallelTimersAllowed(): Promise<boolean> {
  if (!(await accountParallelTimers())) return false;
  return multipleTimers();
}

export async function overlapTimerId(): Promise<string | null> {
  return idOrNull(await readSetting("autotracker_overlap_id"));
}

export function setOverlapTimerId(id: string | null): Promise<null> {
  return settingSet("autotracker_overlap_id", id ?? "");
}

// JSON list settings: damaged values read as an empty list or lose their bad elements.

export interface SuggestIgnored {
  key: string;
  label?: string;
  [k: string]: unknown;
}
export interface SuggestSnoozed {
  key: string;
  until: number;
  times?: number;
  [k: string]: unknown;
}
export interface EntryPreset {
  id: string;
  project_id: string;
  seconds: number;
  [k: string]: unknown;
}

type Obj = Record<string, unknown>;

async function readJsonList<T>(key: string, accept: (o: Obj) => boolean): Promise<T[]> {
  const text = await readSetting(key);
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((e): e is Obj => typeof e === "object" && e !== null && !Array.isArray(e) && accept(e)) as T[];
}

const isText = (v: unknown) => typeof v === "string";
const isFiniteNumber = (v: unknown) => typeof v === "number" && Number.isFinite(v);

export const readSuggestIgnored = () =>
  readJsonList<SuggestIgnored>(settingKeys.suggestIgnored, (o) => isText(o.key));
export const writeSuggestIgnored = (list: SuggestIgnored[]) => settingSet(settingKeys.suggestIgnored, JSON.stringify(list));
export const readSuggestSnoozed = () =>
  readJsonList<SuggestSnoozed>(settingKeys.suggestSnoozed, (o) => isText(o.key) && isFiniteNumber(o.until));
export const writeSuggestSnoozed = (list: SuggestSnoozed[]) => settingSet(settingKeys.suggestSnoozed, JSON.stringify(list));
export const readEntryPresets = () =>
  readJsonList<EntryPreset>(
    "entry_presets",
    (o) => isText(o.id) && isText(o.project_id) && isFiniteNumber(o.seconds),
  );
export const writeEntryPresets = (list: EntryPreset[]) => settingSet("entry_presets", JSON.stringify(list));

/** The open applications, or null when the list cannot be had (unknown differs from empty). */
export async function openAppNames(): Promise<string[] | null> {
  try {
    return await activityOpenApps();
  } catch {
    return null;
  }
}

export async function openTabs(): Promise<Tab[]> {
  try {
    return await bridgeOpenTabs();
  } catch {
    return [];
  }
}
