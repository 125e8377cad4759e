// One typed function per native command. Failures reject with the command's plain error text.
import { invoke } from "./bridge";
import type {
  ActivityRow,
  ActivitySupport,
  AppListRow,
  AuthSession,
  BrowserInfo,
  Bubble,
  CacheKind,
  CacheRow,
  CurrentBlock,
  Entry,
  LearnedPick,
  ScreenshotRow,
  SettingsGoto,
  Tab,
  TrackerRule,
  UserInfo,
} from "./types";

export const OUTBOX_LIMIT = 50;

// Entries
export const entrySave = (entry: Entry) => invoke<null>("entry_save", { entry });
export const entryApplyServer = (entry: Entry) => invoke<boolean>("entry_apply_server", { entry });
export const entriesForDay = (spentOn: string) => invoke<Entry[]>("entries_for_day", { spentOn });
export const entryRunning = () => invoke<Entry | null>("entry_running");
export const entriesRunning = () => invoke<Entry[]>("entries_running");
export const entryLastEnded = () => invoke<Entry | null>("entry_last_ended");
export const entriesOutbox = (limit: number = OUTBOX_LIMIT) => invoke<Entry[]>("entries_outbox", { limit });
export const entriesConflicted = () => invoke<Entry[]>("entries_conflicted");
export const entrySynced = (id: string, serverId: string, updatedAt: number, rev: number) =>
  invoke<null>("entry_synced", { id, serverId, updatedAt, rev });
/** With `rev`, the store records the refusal only while the row still holds that revision. */
export const entryConflict = (id: string, message: string, rev?: number) =>
  invoke<null>("entry_conflict", rev === undefined ? { id, message } : { id, message, rev });

// Picker cache and cursor
export const cachePut = (kind: CacheKind, rows: CacheRow[]) => invoke<null>("cache_put", { kind, rows });
export const cacheGet = (kind: CacheKind) => invoke<CacheRow[]>("cache_get", { kind });
export const syncCursor = () => invoke<string | null>("sync_cursor");
export const setSyncCursor = (value: string) => invoke<null>("set_sync_cursor", { value });

// Settings
export const settingGet = (key: string) => invoke<string | null>("setting_get", { key });
export const settingSet = (key: string, value: string) => invoke<null>("setting_set", { key, value });

// Tracking rules and learned picks
export const trackerRules = () => invoke<TrackerRule[]>("tracker_rules");
export const trackerRuleSave = (rule: TrackerRule) => invoke<null>("tracker_rule_save", { rule });
export const trackerRuleDelete = (id: string) => invoke<null>("tracker_rule_delete", { id });
export const activityLearned = (appKey: string) => invoke<LearnedPick | null>("activity_learned", { appKey });
export const activityLearnPut = (pick: LearnedPick) => invoke<null>("activity_learn_put", { pick });

// Activity
export const activityForRange = (from: number, to: number) => invoke<ActivityRow[]>("activity_for_range", { from, to });
export const activityAppList = () => invoke<AppListRow[]>("activity_app_list");
export const activityBlockApp = (appKey: string, app: string, blocked: boolean) =>
  invoke<null>("activity_block_app", { appKey, app, blocked });
export const activityClearAll = () => invoke<null>("activity_clear_all");
export const activitySetup = () => invoke<null>("activity_setup");
export const activityRunSetup = () => invoke<null>("activity_run_setup");
export const activityRequestPermission = () => invoke<null>("activity_request_permission");
export const activityOpenPermissionSettings = () => invoke<null>("activity_open_permission_settings");
export const idleSeconds = () => invoke<number | null>("idle_seconds");
export const activitySupport = () => invoke<ActivitySupport>("activity_support");
export const activityPermission = () => invoke<{ titles: boolean | null }>("activity_permission");
export const activityCurrent = () => invoke<CurrentBlock | null>("activity_current");
export const activityOpenApps = () => invoke<string[]>("activity_open_apps");

// Screenshots
export const shotSupport = () => invoke<boolean>("shot_support");
export const shotPermission = () => invoke<boolean | null>("shot_permission");
export const shotRequestPermission = () => invoke<null>("shot_request_permission");
export const shotOpenPermissionSettings = () => invoke<null>("shot_open_permission_settings");
export const shotsForRange = (from: number, to: number) => invoke<ScreenshotRow[]>("shots_for_range", { from, to });
export const shotsClearAll = () => invoke<null>("shots_clear_all");
export const shotDir = () => invoke<string>("shot_dir");

// Browser bridge
export const bridgeBrowsers = () => invoke<BrowserInfo[]>("bridge_browsers");
export const bridgeConnect = (browser: string) => invoke<null>("bridge_connect", { browser });
export const bridgeDisconnect = (browser: string) => invoke<null>("bridge_disconnect", { browser });
export const bridgeOpenInstall = (browser: string) => invoke<null>("bridge_open_install", { browser });
export const bridgeLastTab = () => invoke<Tab | null>("bridge_last_tab");
export const bridgeOpenTabs = () => invoke<Tab[]>("bridge_open_tabs");

// Windows
export const openSettings = () => invoke<null>("open_settings");
export const openWelcome = () => invoke<null>("open_welcome");
export const openGetStarted = () => invoke<null>("open_get_started");
export const openUpdate = () => invoke<null>("open_update");
export const hideWindow = () => invoke<null>("hide_window");
export const showEntryForm = (payload: string) => invoke<null>("show_entry_form", { payload });
export const hideEntryForm = () => invoke<null>("hide_entry_form");
export const entryFormPayload = () => invoke<string | null>("entry_form_payload");
export const takeEntryLink = () => invoke<string | null>("take_entry_link");
export const takeSettingsGoto = () => invoke<SettingsGoto | null>("take_settings_goto");
export const windowDetached = () => invoke<boolean>("window_detached");
export const formGutter = () => invoke<number>("form_gutter");
export const trayText = (text: string | null, running: boolean | null) => invoke<null>("tray_text", { text, running });
export const setHotkey = (accelerator: string) => invoke<null>("set_hotkey", { accelerator });
export const setShowHotkey = (accelerator: string) => invoke<null>("set_show_hotkey", { accelerator });
export const setDockIcon = (visible: boolean) => invoke<null>("set_dock_icon", { visible });

// Notification bubbles
export const notify = (bubble: Bubble) => invoke<null>("notify", { bubble });
export const notifications = () => invoke<Bubble[]>("notifications");
export const notifyAction = (id: string, action: string) => invoke<null>("notify_action", { id, action });
export const notifyDismiss = (id: string) => invoke<null>("notify_dismiss", { id });
export const notifyResize = (height: number) => invoke<null>("notify_resize", { height });

// Other
export const writeWeekSummary = (html: string) => invoke<null>("write_week_summary", { html });
export const updateMode = () => invoke<"prompted" | "unattended" | "none">("update_mode");
export const updateInstalled = () => invoke<null>("update_installed");
export const restartApp = () => invoke<null>("restart_app");

// Sign-in (only the session module calls these)
export const oauthHasSession = () => invoke<boolean>("oauth_has_session");
export const oauthLogin = (origin: string, clientId: string) => invoke<AuthSession>("oauth_login", { origin, clientId });
/** `refusedToken`: an access token the service turned away, which the native side must not answer again. */
export const oauthRefresh = (origin: string, clientId: string, refusedToken?: string) =>
  invoke<AuthSession>("oauth_refresh", refusedToken === undefined ? { origin, clientId } : { origin, clientId, refusedToken });
export const oauthUserinfo = (origin: string, accessToken: string) =>
  invoke<UserInfo>("oauth_userinfo", { origin, accessToken });
export const oauthSignOut = (origin: string, clientId: string) => invoke<null>("oauth_sign_out", { origin, clientId });
