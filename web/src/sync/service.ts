// The one way to the service's time API, and its wire format.
import type { Entry } from "../native/types";
import { serviceOrigin } from "./config";
import { getAccessToken } from "./session";

/** The service cannot be used right now: no network, failing, rate-limited, or the token was refused. */
export class OfflineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "OfflineError";
  }
}

export const statusText = (status: number) => `HTTP ${status}`;

export const isOk = (res: Response) => res.status >= 200 && res.status <= 299;

/** Each id is one path segment, whatever characters it holds. */
const seg = (id: string) => encodeURIComponent(id);

export const paths = {
  timerStart: "/api/v1/time/timer/start",
  timerStop: "/api/v1/time/timer/stop",
  timer: "/api/v1/time/timer",
  entries: "/api/v1/time/entries",
  entry: (serverId: string) => `/api/v1/time/entries/${seg(serverId)}`,
  restart: (serverId: string) => `/api/v1/time/entries/${seg(serverId)}/restart`,
  picker: "/api/v1/time/picker",
  projectActivities: (projectId: string) => `/api/v1/time/projects/${seg(projectId)}/activities`,
};

export function entriesQuery(since: number, cursor?: string): string {
  const q = new URLSearchParams();
  q.set("user_id", "me");
  q.set("updated_since", String(since));
  q.set("include_deleted", "1");
  q.set("limit", "100");
  if (cursor !== undefined) q.set("cursor", cursor);
  return `${paths.entries}?${q.toString()}`;
}

function failureText(e: unknown): string {
  if (e instanceof Error) return e.message || e.name;
  return String(e);
}

export async function serviceFetch(method: string, path: string, body?: unknown, idempotencyKey?: string): Promise<Response> {
  const token = await getAccessToken();
  const headers: Record<string, string> = { authorization: `Bearer ${token}` };
  if (body !== undefined) headers["content-type"] = "application/json";
  if (idempotencyKey !== undefined) headers["idempotency-key"] = idempotencyKey;
  let res: Response;
  try {
    res = await fetch(serviceOrigin + path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (e) {
    throw new OfflineError(failureText(e));
  }
  if (res.status >= 500 || res.status === 429 || res.status === 401) {
    // Let the connection go; nobody reads this body.
    void res.body?.cancel().catch(() => undefined);
    throw new OfflineError(statusText(res.status));
  }
  return res;
}

async function problem(res: Response): Promise<Record<string, unknown> | null> {
  try {
    const parsed: unknown = JSON.parse(await res.text());
    return typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** The body's `detail` when it is non-empty text, else the status text. Never fails. */
export async function errorDetail(res: Response): Promise<string> {
  const body = await problem(res);
  const detail = body?.detail;
  return typeof detail === "string" && detail !== "" ? detail : statusText(res.status);
}

/** Reads a copy, so the response itself stays readable. Never fails. */
export async function problemTypeEndsWith(res: Response, name: string): Promise<boolean> {
  let copy: Response;
  try {
    copy = res.clone();
  } catch {
    return false;
  }
  const type = (await problem(copy))?.type;
  return typeof type === "string" && type.endsWith(`/${name}`);
}

/** A success body the program reads fields of; anything but a JSON object is a real failure. */
export async function readJson(res: Response): Promise<Record<string, unknown>> {
  const text = await res.text();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(`Unreadable answer from the service (${statusText(res.status)}).`);
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new Error(`Unreadable answer from the service (${statusText(res.status)}).`);
  }
  return parsed as Record<string, unknown>;
}

export interface EntryBody {
  project_id: string;
  activity_id: string | null;
  task_id: string | null;
  ticket_id: string | null;
  spent_on: string;
  seconds: number;
  notes: string;
  billable: boolean;
  source: "desktop";
  client_ref: string;
  parallel: boolean;
}

export function toEntryBody(e: Entry): EntryBody {
  return {
    project_id: e.project_id,
    activity_id: e.activity_id ?? null,
    task_id: e.task_id ?? null,
    ticket_id: e.ticket_id ?? null,
    spent_on: e.spent_on,
    seconds: e.seconds ?? 0,
    notes: e.notes ?? "",
    billable: e.billable === 1 || e.billable === undefined || e.billable === null,
    source: "desktop",
    client_ref: e.id,
    parallel: e.parallel === 1,
  };
}

export interface ServiceEntry {
  id: string;
  client_ref?: string | null;
  user_id?: string;
  project_id?: string;
  activity_id?: string | null;
  task_id?: string | null;
  ticket_id?: string | null;
  spent_on?: string;
  seconds?: number;
  notes?: string;
  billable?: boolean;
  started_at?: number | null;
  ended_at?: number | null;
  parallel?: boolean;
  locked_at?: unknown;
  invoice_line_id?: unknown;
  approval_state?: string;
  updated_at?: number;
  deleted?: boolean;
}

export interface EntriesPage {
  data?: ServiceEntry[];
  has_more?: boolean;
  next_cursor?: string;
}

interface Named {
  id: string;
  name: string;
}
export interface PickerResponse {
  projects?: (Named & { company?: string | null })[];
  inactive_projects?: (Named & { company?: string | null })[];
  activities?: (Named & { code?: string | null })[];
  activities_by_project?: Record<string, Named[]>;
  tasks?: { id: string; title: string; number?: number | string | null }[];
  tickets?: { id: string; subject: string; number?: number | string | null }[];
  parallel_timers?: boolean;
}

export interface ProjectActivities {
  global?: (Named & { hidden?: boolean })[];
  custom?: (Named & { archived?: boolean })[];
}

/** The entry form's lookup: only the authorization header, any non-success status fails plainly. */
export async function fetchProjectActivities(projectId: string): Promise<ProjectActivities> {
  const token = await getAccessToken();
  const res = await fetch(serviceOrigin + paths.projectActivities(projectId), {
    headers: { authorization: `Bearer ${token}` },
  });
  if (!isOk(res)) throw new Error(statusText(res.status));
  return (await res.json()) as ProjectActivities;
}
