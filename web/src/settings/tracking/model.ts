// The Tracking tab's values and loads. They live in the settings screen, so they survive tab
// switches and hiding the window; a failed read keeps the previous value.
import {
  activityAppList,
  activitySupport,
  bridgeBrowsers,
  bridgeLastTab,
  cacheGet,
  settingGet,
  shotSupport,
  trackerRules,
} from "../../native/commands";
import { readSuggestIgnored, type SuggestIgnored } from "../../native/settings";
import type { ActivitySupport, AppListRow, BrowserInfo, CacheRow, Tab, TrackerRule } from "../../native/types";
import { typedNumber } from "../values";

export type SectionId = "recording" | "autotracker" | "privacy" | "browsers";
export const SECTIONS: { id: SectionId; label: string }[] = [
  { id: "recording", label: "Recording" },
  { id: "autotracker", label: "Autotracker" },
  { id: "privacy", label: "Privacy & data" },
  { id: "browsers", label: "Browsers" },
];

export type AppFilter = "all" | "tracked" | "excluded";
export const APP_FILTERS: { id: AppFilter; label: string }[] = [
  { id: "all", label: "All apps" },
  { id: "tracked", label: "Tracked" },
  { id: "excluded", label: "Excluded" },
];

export type Pending = `app:${string}` | "shots" | "activity" | null;

export interface TrackingValues {
  section: SectionId;
  support: ActivitySupport | null;
  recording: boolean;
  detail: "apps" | "titles";
  group: "dynamic" | "fixed15" | "item";
  assign: boolean;
  input: boolean;
  shotSupported: boolean;
  shots: boolean;
  shotMinutes: number;
  trackerOn: boolean;
  minSeconds: number;
  stopNoMatch: boolean;
  graceSeconds: number;
  parallel: boolean;
  suggestNotify: boolean;
  ignored: SuggestIgnored[];
  rules: TrackerRule[];
  projects: CacheRow[];
  apps: AppListRow[];
  browsers: BrowserInfo[];
  lastTab: Tab | null;
  messages: Record<string, string>;
  search: string;
  filter: AppFilter;
}

export const initialTracking = (): TrackingValues => ({
  section: "recording",
  support: null,
  recording: false,
  detail: "apps",
  group: "dynamic",
  assign: false,
  input: false,
  shotSupported: false,
  shots: false,
  shotMinutes: 10,
  trackerOn: false,
  minSeconds: 0,
  stopNoMatch: false,
  graceSeconds: 600,
  parallel: false,
  suggestNotify: true,
  ignored: [],
  rules: [],
  projects: [],
  apps: [],
  browsers: [],
  lastTab: null,
  messages: {},
  search: "",
  filter: "all",
});

export type TrackingPatch = (p: Partial<TrackingValues> | ((old: TrackingValues) => Partial<TrackingValues>)) => void;

const ignore = () => undefined;

function readInto(key: string, take: (v: string | null) => void): void {
  settingGet(key).then((v) => take(typeof v === "string" ? v : null), ignore);
}

/** The stored readings of the tab's settings. */
export const read = {
  detail: (v: string | null): TrackingValues["detail"] => (v === "titles" ? "titles" : "apps"),
  group: (v: string | null): TrackingValues["group"] => (v === "fixed15" || v === "item" ? v : "dynamic"),
  shotMinutes: (v: string | null) => {
    const n = v === null ? null : typedNumber(v);
    return n === null || n === 0 ? 10 : n;
  },
  minSeconds: (v: string | null) => (v === null ? null : typedNumber(v)) ?? 0,
  graceSeconds: (v: string | null) => (v === null || v === "" ? 600 : (typedNumber(v) ?? 0)),
};

export function loadRuleList(patch: TrackingPatch): void {
  trackerRules().then((rules) => patch({ rules }), ignore);
  readSuggestIgnored().then((ignored) => patch({ ignored }), ignore);
}

export const loadApps = (patch: TrackingPatch) => activityAppList().then((apps) => patch({ apps }), ignore);
export const loadLastTab = (patch: TrackingPatch) => bridgeLastTab().then((lastTab) => patch({ lastTab }), ignore);

/** Everything the tab shows, read each time the tab is selected. */
export function loadTracking(patch: TrackingPatch, refreshAccount: () => Promise<unknown>, readAccount: () => void): void {
  readInto("activity_enabled", (v) => patch({ recording: v === "1" }));
  readInto("activity_detail", (v) => patch({ detail: read.detail(v) }));
  readInto("activity_group", (v) => patch({ group: read.group(v) }));
  readInto("activity_assign", (v) => patch({ assign: v === "1" }));
  readInto("activity_input", (v) => patch({ input: v === "1" }));
  readInto("activity_shots", (v) => patch({ shots: v === "1" }));
  readInto("activity_shot_minutes", (v) => patch({ shotMinutes: read.shotMinutes(v) }));
  readInto("tracker_enabled", (v) => patch({ trackerOn: v === "1" }));
  readInto("suggest_notify", (v) => patch({ suggestNotify: v !== "0" }));
  readInto("tracker_stop_no_match", (v) => patch({ stopNoMatch: v === "1" }));
  readInto("tracker_parallel", (v) => patch({ parallel: v === "1" }));
  readInto("tracker_min_seconds", (v) => patch({ minSeconds: read.minSeconds(v) }));
  readInto("tracker_grace_seconds", (v) => patch({ graceSeconds: read.graceSeconds(v) }));
  readAccount();
  refreshAccount().then(readAccount, ignore);
  activitySupport().then((support) => patch({ support }), ignore);
  shotSupport().then((s) => patch({ shotSupported: s === true }), ignore);
  loadRuleList(patch);
  loadApps(patch);
  loadLastTab(patch);
  bridgeBrowsers().then((browsers) => patch({ browsers }), ignore);
  cacheGet("project").then((projects) => patch({ projects }), ignore);
}

export function visibleApps(apps: AppListRow[], filter: AppFilter, search: string): AppListRow[] {
  const q = search.trim().toLowerCase();
  return apps.filter(
    (a) =>
      (filter === "all" || (filter === "tracked" ? !a.blocked : a.blocked)) && (q === "" || a.app.toLowerCase().includes(q)),
  );
}

export function browserStatus(b: BrowserInfo, lastTab: Tab | null): string {
  if (!b.connected) return "Not set up";
  const key = lastTab ? (lastTab.app_key ?? lastTab.appKey) : undefined;
  return key === b.appKey ? "Set up · reporting pages" : "Set up · no page reported yet";
}

export const PENDING_MS = 5000;
export const LAST_TAB_POLL_MS = 5000;
