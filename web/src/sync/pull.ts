// Brings the service's changes since the stored cursor into the store.
import { entriesConflicted, entriesRunning, entryApplyServer, setSyncCursor, syncCursor } from "../native/commands";
import type { Entry } from "../native/types";
import { entriesQuery, errorDetail, GONE_THERE, isOk, OfflineError, readEntriesPage, serviceFetch, type ServiceEntry } from "./service";

const localIdOf = (s: ServiceEntry) => (s.client_ref ? s.client_ref : s.id);

const isSet = (v: unknown) => v !== null && v !== undefined;

export function entryFromService(s: ServiceEntry): Entry {
  const locked =
    isSet(s.locked_at) || isSet(s.invoice_line_id) || s.approval_state === "submitted" || s.approval_state === "approved";
  return {
    id: localIdOf(s),
    server_id: s.id,
    user_id: s.user_id ?? "",
    project_id: s.project_id ?? "",
    activity_id: s.activity_id ?? null,
    task_id: s.task_id ?? null,
    ticket_id: s.ticket_id ?? null,
    spent_on: s.spent_on ?? "",
    seconds: s.seconds ?? 0,
    notes: s.notes ?? "",
    billable: s.billable === true ? 1 : 0,
    started_at: s.started_at ?? null,
    ended_at: s.ended_at ?? null,
    parallel: s.parallel === true ? 1 : 0,
    locked: locked ? 1 : 0,
    updated_at: s.updated_at ?? 0,
    deleted: 0,
  };
}

/**
 * A deletion made on the service. The store keeps a row here that holds a change the service never
 * took; it stays a refused change, under this text when it had none of its own.
 */
export function tombstoneFromService(s: ServiceEntry): Entry {
  return {
    id: localIdOf(s),
    server_id: s.id,
    project_id: "",
    spent_on: "",
    seconds: 0,
    notes: "",
    updated_at: s.updated_at ?? 0,
    deleted: 1,
    conflict: GONE_THERE,
  };
}

function cursorValue(text: string | null): number {
  if (text === null || text.trim() === "") return 0;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

const runs = (e: { started_at?: number | null; ended_at?: number | null }) => e.started_at != null && e.ended_at == null;

/**
 * The service's copy of an entry, with the start of a timer that runs here and there kept as it
 * is here: start times never go up, so the service's start of a timer is only when it learnt of
 * it, never earlier than the real one.
 */
function keepingLocalStart(e: Entry, here: Map<string, Entry>): Entry {
  const local = here.get(e.id);
  if (!local || !runs(local) || !runs(e)) return e;
  return { ...e, started_at: local.started_at };
}

/**
 * The service's copies the pulls passed over because the row here was refused, by local id: the
 * copy "Discard it" takes. A copy is dropped once the row goes up again, as the service's state
 * may then have moved past it.
 */
const passedOver = new Map<string, ServiceEntry>();

export const serviceCopyAtHand = (id: string): ServiceEntry | undefined => passedOver.get(id);
export const forgetServiceCopy = (id: string): void => void passedOver.delete(id);
/** For tests: copies of an earlier case are not at hand in the next. */
export const resetServiceCopies = (): void => passedOver.clear();

/** What a pull passed over: entries of the service's answer that could not be read. */
export interface PullTally {
  skipped: number;
}

/** The number of entries written. The cursor moves only after every page was read. */
export async function pullEntries(tally: PullTally = { skipped: 0 }): Promise<number> {
  const since = cursorValue(await syncCursor());
  let highest = since;
  let written = 0;
  // Refused rows are known once for the whole pull, wherever the person has moved them since.
  const conflicted = new Set((await entriesConflicted()).map((e) => e.id));
  const runningHere = new Map((await entriesRunning()).map((e) => [e.id, e]));
  let cursor: string | undefined;

  for (;;) {
    const res = await serviceFetch("GET", entriesQuery(since, cursor));
    if (!isOk(res)) throw new OfflineError(await errorDetail(res));
    const page = await readEntriesPage(res);
    // An unreadable entry is passed over for good: the cursor moves past it like any other.
    tally.skipped += page.skipped;
    if (page.skippedStamp > highest) highest = page.skippedStamp;
    for (const s of page.entries) {
      const stamp = typeof s.updated_at === "number" ? s.updated_at : 0;
      if (stamp > highest) highest = stamp;
      const id = localIdOf(s);
      if (s.deleted === true) {
        passedOver.delete(id);
        if (await entryApplyServer(tombstoneFromService(s))) written++;
        continue;
      }
      if (conflicted.has(id)) {
        passedOver.set(id, s);
        continue;
      }
      passedOver.delete(id);
      if (await entryApplyServer(keepingLocalStart(entryFromService(s), runningHere))) written++;
    }
    if (page.has_more !== true || typeof page.next_cursor !== "string" || page.next_cursor === "") break;
    cursor = page.next_cursor;
  }

  if (highest > since) await setSyncCursor(String(highest));
  return written;
}
