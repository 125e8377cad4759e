// Sends the store's outbox to the service and records each outcome back in the store.
import { entriesOutbox, entriesRunning, entryConflict, entrySave, entrySynced, OUTBOX_LIMIT } from "../native/commands";
import { overlapTimerId, parallelTimersAllowed } from "../native/settings";
import type { Entry } from "../native/types";
import { nowSeconds } from "../time/clock";
import { forgetServiceCopy } from "./pull";
import { errorDetail, GONE_THERE, isOk, paths, problemTypeEndsWith, readJson, serviceFetch, toEntryBody, UnreadableAnswerError, type EntryBody } from "./service";

export const TIMER_TAKEN = "timer_taken";

export const isRunning = (e: Entry) => e.started_at != null && e.ended_at == null;

/** One pass's entries: finished ones first, running ones last, the overlap timer held back. */
export async function outboxBatch(): Promise<Entry[]> {
  const held = (await parallelTimersAllowed()) ? null : await overlapTimerId();
  const rows = await entriesOutbox(OUTBOX_LIMIT);
  const ordered = [...rows.filter((e) => !isRunning(e)), ...rows.filter(isRunning)];
  return held === null ? ordered : ordered.filter((e) => e.id !== held);
}

/**
 * Ends a running entry here and marks it "timer_taken". The stopped row is
 * built from the row as it is stored now, not the copy that was pushed, so an
 * edit saved while the push was on its way is kept. False when the row no
 * longer runs here: its newer state goes out with the next pass.
 */
export async function stopAsTaken(entry: Entry): Promise<boolean> {
  const current = (await entriesRunning()).find((e) => e.id === entry.id);
  if (!current) return false;
  const now = nowSeconds();
  const start = current.started_at ?? now;
  await entrySave({ ...current, ended_at: now, seconds: Math.max(0, now - start), updated_at: now });
  // The save above raised the row's revision by one.
  await entryConflict(current.id, TIMER_TAKEN, (current.rev ?? 0) + 1);
  return true;
}

/** Stores the refusal against the revision that was sent, so a newer edit stays in the outbox. */
export async function recordConflict(id: string, res: Response, rev?: number): Promise<string> {
  const text = await errorDetail(res);
  await entryConflict(id, text, rev);
  return text;
}

function serverIdOf(body: Record<string, unknown>): string {
  const id = body.id;
  if (typeof id === "string" && id !== "") return id;
  if (typeof id === "number" && Number.isFinite(id)) return String(id);
  throw new UnreadableAnswerError("Unreadable answer from the service: the entry has no id.");
}

function stampOf(body: Record<string, unknown>, fallback: number): number {
  const v = body.updated_at;
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

function runningIds(body: Record<string, unknown>): string[] {
  const ids: string[] = [];
  const take = (e: unknown) => {
    if (typeof e === "object" && e !== null) {
      const id = (e as Record<string, unknown>).id;
      if (typeof id === "string" || typeof id === "number") ids.push(String(id));
    }
  };
  if (Array.isArray(body.entries)) body.entries.forEach(take);
  if (body.entry) take(body.entry);
  return ids;
}

/** Whether the answer shows the entry running on the service; null when it does not say. */
function runsIn(body: Record<string, unknown>): boolean | null {
  if (!("started_at" in body) || !("ended_at" in body)) return null;
  return body.started_at !== null && body.started_at !== undefined && (body.ended_at === null || body.ended_at === undefined);
}

const COMPARED = ["project_id", "activity_id", "task_id", "ticket_id", "spent_on", "seconds", "notes", "billable", "parallel"] as const;

/** False when a field the answer carries differs from what was sent; fields it leaves out say nothing. */
function holds(body: Record<string, unknown>, sent: EntryBody): boolean {
  for (const key of COMPARED) {
    if (!(key in body)) continue;
    const theirs = body[key] === undefined ? null : body[key];
    if (theirs !== sent[key]) return false;
  }
  return true;
}

async function runsOnService(serverId: string): Promise<Response | boolean> {
  const timers = await serviceFetch("GET", paths.timer);
  if (!isOk(timers)) return timers;
  return runningIds(await readJson(timers)).includes(serverId);
}

/**
 * The body of an entry as it is now. A running timer carries the seconds it has run here, so the
 * service, whose clock starts at now minus the seconds an entry holds, runs from the same start.
 */
function bodyOf(entry: Entry): EntryBody {
  if (!isRunning(entry)) return toEntryBody(entry);
  return toEntryBody({ ...entry, seconds: Math.max(0, nowSeconds() - (entry.started_at as number)) });
}

/** null when the service took the change, else the conflict text now stored on the entry. */
export async function pushEntry(entry: Entry): Promise<string | null> {
  const known = entry.server_id ? entry.server_id : null;
  let serverId = known;
  let stamp = entry.updated_at ?? 0;
  const running = isRunning(entry);
  const rev = entry.rev ?? 0;
  const refuse = (res: Response) => recordConflict(entry.id, res, rev);
  const sent = bodyOf(entry);
  forgetServiceCopy(entry.id);
  // Whether the entry runs on the service, when this push knows it.
  let runsThere: boolean | null = null;
  let patch = known !== null;

  if (serverId === null) {
    let key = entry.id;
    const gone = new Set<string>();
    let body: Record<string, unknown>;
    for (;;) {
      const res = await serviceFetch("POST", running ? paths.timerStart : paths.entries, sent, key);
      if (running && res.status === 409) return (await stopAsTaken(entry)) ? TIMER_TAKEN : null;
      if (!isOk(res)) return refuse(res);
      body = await readJson(res);
      if (body.deleted !== true) break;
      if (entry.deleted === 1) {
        // Deleted there as here: nothing is left to send.
        await entrySynced(entry.id, serverIdOf(body), stampOf(body, stamp), rev);
        return null;
      }
      // The key names an entry deleted on the service since: the change goes up as a new entry
      // under a key of its own, the same one in every pass, so a lost answer is found again.
      const deleted = serverIdOf(body);
      if (gone.has(deleted)) {
        await entryConflict(entry.id, GONE_THERE, rev);
        return GONE_THERE;
      }
      gone.add(deleted);
      key = `${entry.id}:${deleted}`;
    }
    serverId = serverIdOf(body);
    // An answer without a stamp keeps the entry's own, so later passes still compare sensibly.
    stamp = stampOf(body, stamp);
    // A repeated create answers with what the first one made, which may be older than this
    // entry: a timer since stopped here, or fields since edited. The entry as it is now goes up.
    runsThere = runsIn(body) ?? running;
    patch = runsThere !== running || !holds(body, sent);
  }

  if (entry.deleted === 1) {
    const res = await serviceFetch("DELETE", paths.entry(serverId));
    if (!isOk(res)) return refuse(res);
  } else if (patch) {
    if (runsThere === null && entry.started_at != null) {
      const there = await runsOnService(serverId);
      if (typeof there !== "boolean") return refuse(there);
      runsThere = there;
    }
    const id = serverId;
    const update = async (): Promise<Response | null> => {
      const res = await serviceFetch("PATCH", paths.entry(id), sent);
      if (!isOk(res)) return res;
      const text = await res.text();
      if (text.trim() !== "") {
        let body: unknown;
        try {
          body = JSON.parse(text);
        } catch {
          throw new UnreadableAnswerError(`Unreadable answer from the service (HTTP ${res.status}).`);
        }
        if (typeof body === "object" && body !== null) stamp = stampOf(body as Record<string, unknown>, stamp);
      }
      return null;
    };
    if (running && !runsThere) {
      // The restart starts the service's clock at now minus the seconds it holds: the seconds
      // run here go first. A timer that already runs there is left running: a restart would be
      // refused after midnight.
      const refused = await update();
      if (refused) return refuse(refused);
      const res = await serviceFetch("POST", paths.restart(id));
      if (res.status === 409 && !(await problemTypeEndsWith(res, "not_today")))
        return (await stopAsTaken(entry)) ? TIMER_TAKEN : null;
      if (!isOk(res)) return refuse(res);
    } else {
      if (!running && runsThere) {
        // The service is never left running an entry that was stopped here.
        const stop = await serviceFetch("POST", paths.timerStop, { entry_id: id });
        if (!isOk(stop)) return refuse(stop);
      }
      const refused = await update();
      if (refused) return refuse(refused);
    }
  }

  await entrySynced(entry.id, serverId, stamp, rev);
  return null;
}
