// Records shared with the native side; keys are the JSON keys the commands use.

export type Flag = 0 | 1;

export interface Entry {
  id: string;
  server_id?: string | null;
  user_id?: string;
  project_id: string;
  activity_id?: string | null;
  task_id?: string | null;
  ticket_id?: string | null;
  spent_on: string;
  seconds?: number;
  notes?: string;
  billable?: number;
  started_at?: number | null;
  ended_at?: number | null;
  parallel?: number;
  locked?: number;
  dirty?: number;
  conflict?: string | null;
  updated_at?: number;
  deleted?: number;
  rev?: number;
}

export type CacheKind = "project" | "inactive_project" | "activity" | "project_activity" | "task" | "ticket";

export interface CacheRow {
  id: string;
  label: string;
  sub?: string;
}

export interface TrackerRule {
  id: string;
  term: string;
  match_mode?: "phrase" | "words";
  project_id: string;
  activity_id?: string | null;
  task_id?: string | null;
  ticket_id?: string | null;
  description?: string;
  when_running?: number;
  auto_start?: number;
  enabled?: number;
  position?: number;
}

export interface LearnedPick {
  app_key: string;
  project_id: string;
  activity_id?: string | null;
  task_id?: string | null;
  ticket_id?: string | null;
  updated_at?: number;
}

export interface ActivityRow {
  id: number;
  app_key: string;
  app: string;
  title: string;
  url: string;
  keys: number;
  clicks: number;
  started_at: number;
  ended_at: number;
}

export interface AppListRow {
  app_key: string;
  app: string;
  seconds: number;
  blocked: boolean;
}

export interface ScreenshotRow {
  id: number;
  taken_at: number;
  path: string;
  app_key: string;
  app: string;
}

export interface CurrentBlock {
  appKey: string;
  app: string;
  title: string;
  url: string;
  startedAt: number;
}

export interface BrowserInfo {
  id: string;
  name: string;
  family: string;
  installed: boolean;
  connected: boolean;
  installUrl: string;
  storeless: boolean;
  appKey: string;
  bundled: boolean;
}

export interface Tab {
  url: string;
  appKey?: string;
  at?: number;
  [key: string]: unknown;
}

export interface Action {
  id: string;
  label: string;
  primary: boolean;
  target: string | null;
}

export interface Bubble {
  id?: string;
  kind: string;
  title: string;
  body: string;
  actions: Action[];
  fadeMs: number | null;
}

export interface AuthSession {
  access_token: string;
  expires_at: number;
  scope: string;
}

export interface UserInfo {
  name: string | null;
  email: string | null;
}

export interface SettingsGoto {
  tab: string;
  term: string | null;
  newRule: boolean;
}

export interface ActivitySupport {
  foreground: boolean;
  titles: boolean;
  input: boolean;
}

export interface Pick {
  project_id: string | null;
  activity_id: string | null;
  task_id: string | null;
  ticket_id: string | null;
}

export const emptyPick: Readonly<Pick> = Object.freeze({
  project_id: null,
  activity_id: null,
  task_id: null,
  ticket_id: null,
});
