// The one way to the service's time API, and its wire format.
import type { Entry } from "../native/types";
import { serviceOrigin } from "./config";
import { dropAccessToken, getAccessToken } from "./session";

/** The service cannot be used right now: no network, failing, rate-limited, or the token was refused. */
export class OfflineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "OfflineError";
  }
}

export const statusText = (status: number) => `HTTP ${status}`;

/** What a change shows when the service no longer has its entry, as a refused update of it would. */
export const GONE_THERE = statusText(404);

const isOkStatus = (status: number) => status >= 200 && status <= 299;

export const isOk = (res: Response) => isOkStatus(res.status);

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

/** How long one request may take, its whole body included, before it counts as no answer. */
export const REQUEST_TIMEOUT_MS = 30_000;

/** Statuses whose answer carries no body. */
const bodyless = (status: number) => status === 204 || status === 205 || status === 304;

/**
 * One request under the time limit. The body is read in full before the limit too, unless
 * `wantsBody` says nobody reads it, so a service that stalls mid-answer cannot hold the caller.
 * The answer handed back holds the body in memory and reads as often as it is cloned.
 */
async function timedFetch(url: string, init: RequestInit, wantsBody: (status: number) => boolean): Promise<Response> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      reject(new OfflineError(`No answer within ${REQUEST_TIMEOUT_MS / 1000} seconds.`));
      controller.abort();
    }, REQUEST_TIMEOUT_MS);
  });
  expired.catch(() => undefined);
  try {
    const res = await Promise.race([fetch(url, { ...init, signal: controller.signal }), expired]);
    if (!wantsBody(res.status)) {
      // Let the connection go; nobody reads this body.
      void res.body?.cancel().catch(() => undefined);
      return new Response(null, { status: res.status, statusText: res.statusText, headers: res.headers });
    }
    const body = await Promise.race([res.arrayBuffer(), expired]);
    return new Response(bodyless(res.status) ? null : body, { status: res.status, statusText: res.statusText, headers: res.headers });
  } catch (e) {
    if (e instanceof OfflineError) throw e;
    throw new OfflineError(failureText(e));
  } finally {
    clearTimeout(timer);
    // A request given up on is not left open.
    controller.abort();
  }
}

const countsAsOffline = (status: number) => status >= 500 || status === 429 || status === 401;

function send(method: string, path: string, token: string, body?: unknown, idempotencyKey?: string): Promise<Response> {
  const headers: Record<string, string> = { authorization: `Bearer ${token}` };
  if (body !== undefined) headers["content-type"] = "application/json";
  if (idempotencyKey !== undefined) headers["idempotency-key"] = idempotencyKey;
  return timedFetch(
    serviceOrigin + path,
    { method, headers, body: body === undefined ? undefined : JSON.stringify(body) },
    (status) => !countsAsOffline(status),
  );
}

/**
 * A refused token may have been revoked before its expiry: it is dropped and the request is
 * sent once more with a freshly refreshed one.
 */
async function withFreshToken(request: (token: string) => Promise<Response>): Promise<Response> {
  const token = await getAccessToken();
  const res = await request(token);
  if (res.status !== 401) return res;
  dropAccessToken(token);
  const fresh = await getAccessToken();
  // The same token again would only be refused again.
  return fresh === token ? res : request(fresh);
}

export async function serviceFetch(method: string, path: string, body?: unknown, idempotencyKey?: string): Promise<Response> {
  const res = await withFreshToken((token) => send(method, path, token, body, idempotencyKey));
  if (countsAsOffline(res.status)) throw new OfflineError(statusText(res.status));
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

/** A success answer whose body is not what the call answers: the service's answer could not be read. */
export class UnreadableAnswerError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "UnreadableAnswerError";
  }
}

const unreadable = (res: Response) => new UnreadableAnswerError(`Unreadable answer from the service (${statusText(res.status)}).`);

/** A JSON object: not null, not a list. */
export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A success body the program reads fields of; anything but a JSON object is a real failure. */
export async function readJson(res: Response): Promise<Record<string, unknown>> {
  const text = await res.text();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw unreadable(res);
  }
  if (!isRecord(parsed)) throw unreadable(res);
  return parsed;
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

/** A page as read: the entries that could be read, and how many could not. */
export interface ReadPage {
  entries: ServiceEntry[];
  /** The largest `updated_at` among the unreadable entries that carry a readable one, else 0. */
  skippedStamp: number;
  skipped: number;
  has_more: boolean;
  next_cursor?: string;
}

const isText = (v: unknown) => typeof v === "string";
const isNumber = (v: unknown) => typeof v === "number" && Number.isFinite(v);
const isFlag = (v: unknown) => typeof v === "boolean";
const isId = (v: unknown) => (typeof v === "string" && v !== "") || isNumber(v);

/** Each field the program reads, with the form it must have when present and not null. */
const ENTRY_FIELDS: [keyof ServiceEntry, (v: unknown) => boolean][] = [
  ["client_ref", isText],
  ["user_id", isText],
  ["project_id", isText],
  ["activity_id", isText],
  ["task_id", isText],
  ["ticket_id", isText],
  ["spent_on", isText],
  ["seconds", (v) => Number.isInteger(v)],
  ["notes", isText],
  ["billable", isFlag],
  ["started_at", isNumber],
  ["ended_at", isNumber],
  ["parallel", isFlag],
  ["approval_state", isText],
  ["updated_at", isNumber],
  ["deleted", isFlag],
];
/** A tombstone is read for these only. */
const TOMBSTONE_FIELDS = new Set<keyof ServiceEntry>(["client_ref", "updated_at", "deleted"]);

/** The entry with its id as text, or null when a field it carries has the wrong form. */
export function readServiceEntry(v: unknown): ServiceEntry | null {
  if (!isRecord(v)) return null;
  if (!isId(v.id)) return null;
  const tombstone = v.deleted === true;
  for (const [key, ok] of ENTRY_FIELDS) {
    if (tombstone && !TOMBSTONE_FIELDS.has(key)) continue;
    const value = v[key];
    if (value !== undefined && value !== null && !ok(value)) return null;
  }
  return { ...(v as unknown as ServiceEntry), id: String(v.id) };
}

/**
 * A list answer: anything but a page is unreadable as a whole; an entry that cannot be read is
 * left out and counted, so its neighbours are still stored.
 */
export async function readEntriesPage(res: Response): Promise<ReadPage> {
  const page = await readJson(res);
  if (page.data !== undefined && page.data !== null && !Array.isArray(page.data)) throw unreadable(res);
  const read: ReadPage = { entries: [], skipped: 0, skippedStamp: 0, has_more: page.has_more === true };
  if (typeof page.next_cursor === "string") read.next_cursor = page.next_cursor;
  for (const item of Array.isArray(page.data) ? (page.data as unknown[]) : []) {
    const entry = readServiceEntry(item);
    if (entry) {
      read.entries.push(entry);
      continue;
    }
    read.skipped++;
    const stamp = isRecord(item) ? item.updated_at : undefined;
    if (isNumber(stamp) && (stamp as number) > read.skippedStamp) read.skippedStamp = stamp as number;
  }
  return read;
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
  const url = serviceOrigin + paths.projectActivities(projectId);
  const res = await withFreshToken((token) => timedFetch(url, { headers: { authorization: `Bearer ${token}` } }, isOkStatus));
  if (!isOk(res)) throw new Error(statusText(res.status));
  return (await res.json()) as ProjectActivities;
}
