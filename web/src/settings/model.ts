// The settings screen's values, their defaults, and the reload that fills them.
import { autostartIsEnabled, appVersion } from "../native/shell";
import { idleSeconds, settingGet, settingSet, updateMode } from "../native/commands";
import type { UserInfo } from "../native/types";
import { fetchUserInfo, hasSession } from "../sync/session";
import { DEFAULT_HOTKEY, DEFAULT_SHOW_HOTKEY } from "./accelerator";
import type { DownloadProgress, Update, UpdateStep } from "./updates";
import { storedIdleMinutes } from "./values";

export type TabId = "general" | "shortcuts" | "idle" | "tracking" | "activity" | "reminders" | "account";
export const TAB_IDS: readonly TabId[] = ["general", "shortcuts", "idle", "tracking", "activity", "reminders", "account"];
export const TAB_LABELS: Record<TabId, string> = {
  general: "General",
  shortcuts: "Shortcuts",
  idle: "Idle",
  tracking: "Tracking",
  activity: "Activity",
  reminders: "Reminders",
  account: "Account",
};

export type ThemeChoice = "system" | "light" | "dark";

export interface SettingsValues {
  hotkey: string;
  showHotkey: string;
  hotkeyError: string | null;
  showHotkeyError: string | null;
  idleMinutes: number;
  idleAvailable: boolean;
  stopOnQuit: boolean;
  remindAt: string;
  remindUntil: string;
  remindEvery: string;
  remindDays: string;
  dockIcon: boolean;
  openAtLogin: boolean;
  signedIn: boolean | null;
  user: UserInfo | null;
  signInError: string | null;
  theme: ThemeChoice;
  version: string;
  update: Update | null;
  updateStep: UpdateStep;
  progress: DownloadProgress | null;
  installsItself: boolean;
  updateError: string | null;
  checking: boolean;
  upToDate: boolean;
  autoUpdate: boolean;
  accountParallel: boolean;
  multipleTimers: boolean;
}

export const initialValues = (): SettingsValues => ({
  hotkey: DEFAULT_HOTKEY,
  showHotkey: DEFAULT_SHOW_HOTKEY,
  hotkeyError: null,
  showHotkeyError: null,
  idleMinutes: 10,
  idleAvailable: true,
  stopOnQuit: false,
  remindAt: "",
  remindUntil: "",
  remindEvery: "",
  remindDays: "",
  dockIcon: false,
  openAtLogin: false,
  signedIn: null,
  user: null,
  signInError: null,
  theme: "system",
  version: "",
  update: null,
  updateStep: "ready",
  progress: null,
  installsItself: true,
  updateError: null,
  checking: false,
  upToDate: false,
  autoUpdate: false,
  accountParallel: false,
  multipleTimers: false,
});

export type Patch = (p: Partial<SettingsValues>) => void;

const ignore = () => undefined;

/** A setting write whose failure is ignored: the control keeps what it shows. */
export function writeSetting(key: string, value: string): void {
  settingSet(key, value).catch(ignore);
}

/** Reads a setting and hands over its text (null when absent); a failed read hands over nothing. */
function readInto(key: string, take: (v: string | null) => void): void {
  settingGet(key).then((v) => take(typeof v === "string" ? v : null), ignore);
}

export interface ReloadHooks {
  readTheme: () => Promise<ThemeChoice>;
  readAutoUpdate: () => Promise<boolean>;
  quietCheck: () => Promise<Update | null>;
}

/** Starts every read at once; each answer fills its value as it comes, a failure leaves it. */
export function reload(patch: Patch, hooks: ReloadHooks): void {
  readInto("account_parallel_timers", (v) => patch({ accountParallel: v === "1" }));
  readInto("multiple_timers", (v) => patch({ multipleTimers: v === "1" }));
  readInto("hotkey", (v) => v && patch({ hotkey: v }));
  readInto("show_hotkey", (v) => v && patch({ showHotkey: v }));
  readInto("idle_minutes", (v) => v !== null && patch({ idleMinutes: storedIdleMinutes(v) }));
  readInto("remind_at", (v) => patch({ remindAt: v ?? "" }));
  readInto("remind_until", (v) => patch({ remindUntil: v ?? "" }));
  readInto("remind_every", (v) => patch({ remindEvery: v ?? "" }));
  readInto("remind_days", (v) => patch({ remindDays: v ?? "" }));
  readInto("dock_icon", (v) => patch({ dockIcon: v === "1" }));
  readInto("stop_on_quit", (v) => patch({ stopOnQuit: v === "1" }));
  idleSeconds().then((s) => patch({ idleAvailable: s !== null }), ignore);
  hasSession().then(
    (signedIn) => {
      patch({ signedIn });
      if (signedIn) fetchUserInfo().then((user) => patch({ user }), () => patch({ user: null }));
    },
    () => patch({ signedIn: false }),
  );
  hooks.readTheme().then((theme) => patch({ theme }), ignore);
  autostartIsEnabled().then((on) => patch({ openAtLogin: on === true }), ignore);
  appVersion().then((version) => typeof version === "string" && patch({ version }), ignore);
  updateMode().then((mode) => patch({ installsItself: mode === "unattended" }), ignore);
  hooks.readAutoUpdate().then((autoUpdate) => patch({ autoUpdate }), ignore);
  hooks.quietCheck().then((update) => patch({ update }), ignore);
}
