// One synchronisation pass at a time, at most one queued behind it, and the status the person sees.
import { entriesConflicted, entriesOutbox, entryApplyServer, entrySave, OUTBOX_LIMIT } from "../native/commands";
import type { Bubble, Entry } from "../native/types";
import { dayLabel, formatHours } from "../time/days";
import { pullEntries } from "./pull";
import { refreshPickerCache } from "./picker";
import { outboxBatch, pushEntry, TIMER_TAKEN } from "./push";
import { OfflineError, UnreadableAnswerError } from "./service";
import { hasSession } from "./session";

export interface SyncResult {
  pushed: number;
  pulled: number;
  conflicts: number;
  conflicted: Entry[];
  offline: boolean;
  /** The pass stopped at an answer of the service that could not be read. */
  unreadable?: boolean;
  /** Entries of the service's answer that could not be read and were passed over. */
  skipped?: number;
}

export interface SyncStatus {
  offline: boolean;
  pending: number;
  conflicts: Entry[];
  unreadable?: boolean;
  skipped?: number;
  /** Why the pass could not run when the keychain is the cause, as the native side said it. */
  problem?: string;
}

/** How the native sign-in's keychain failures begin (src/auth/sign_in.h has the same texts). */
export const KEYCHAIN_TEXTS = ["Could not read from the OS keychain: ", "Could not write to the OS keychain: ", "No OS keychain available: "];

/** A native sign-in failure that names the keychain (locked, gone), else undefined. */
export function keychainProblem(e: unknown): string | undefined {
  return typeof e === "string" && KEYCHAIN_TEXTS.some((t) => e.startsWith(t)) ? e : undefined;
}

export const initialSyncStatus = (): SyncStatus => ({ offline: false, pending: 0, conflicts: [] });

/** Seconds between passes while the timer window has the focus or the primary timer runs, else. */
export const ACTIVE_INTERVAL = 15;
export const IDLE_INTERVAL = 60;

export async function syncPass(): Promise<SyncResult> {
  const result: SyncResult = { pushed: 0, pulled: 0, conflicts: 0, conflicted: [], offline: false };
  try {
    for (const entry of await outboxBatch()) {
      const conflict = await pushEntry(entry);
      if (conflict === null) {
        result.pushed++;
      } else {
        result.conflicts++;
        result.conflicted.push({ ...entry, dirty: 0, conflict });
      }
    }
    const tally = { skipped: 0 };
    try {
      result.pulled = await pullEntries(tally);
    } finally {
      if (tally.skipped > 0) result.skipped = tally.skipped;
    }
    await refreshPickerCache();
  } catch (e) {
    if (e instanceof OfflineError) {
      result.offline = true;
      return result;
    }
    if (e instanceof UnreadableAnswerError) {
      result.unreadable = true;
      return result;
    }
    throw e;
  }
  return result;
}

let running: Promise<SyncResult> | null = null;
let queued: Promise<SyncResult> | null = null;

export function runSync(): Promise<SyncResult> {
  if (!running) {
    const pass = syncPass();
    running = pass;
    const settle = () => {
      if (running === pass) running = null;
    };
    pass.then(settle, settle);
    return pass;
  }
  if (queued) return queued;
  const current = running;
  const next = current
    .catch(() => undefined)
    .then(() => {
      queued = null;
      return runSync();
    });
  queued = next;
  return next;
}

export async function refreshSyncStatus(): Promise<SyncStatus | null> {
  let conflicted: Entry[] = [];
  let offline: boolean;
  // Set only when there is something to say, so a plain status stays the plain three fields.
  const told: Pick<SyncStatus, "unreadable" | "skipped" | "problem"> = {};
  try {
    const result = await runSync();
    conflicted = result.conflicted;
    offline = result.offline;
    if (result.unreadable) told.unreadable = true;
    if (result.skipped) told.skipped = result.skipped;
  } catch (e) {
    const problem = keychainProblem(e);
    if (problem) told.problem = problem;
    let signedIn = true;
    try {
      signedIn = await hasSession();
    } catch {
      // An unanswered question counts as signed in.
    }
    if (!signedIn) return null;
    offline = true;
  }

  let stored: Entry[] = [];
  try {
    stored = await entriesConflicted();
  } catch {
    stored = [];
  }
  const byId = new Map<string, Entry>();
  for (const e of conflicted) byId.set(e.id, e);
  for (const e of stored) byId.set(e.id, e);

  let pending = 0;
  try {
    pending = (await entriesOutbox(OUTBOX_LIMIT)).length;
  } catch {
    pending = 0;
  }
  return { offline, pending, conflicts: [...byId.values()], ...told };
}

/** "Send it again": a plain save puts the entry back in the outbox with its conflict cleared. */
export async function resendEntry(entry: Entry): Promise<void> {
  await entrySave(entry);
}

/** "Discard it": written back as a clean row, deleted when the service never had it. */
export async function discardEntry(entry: Entry): Promise<void> {
  await entryApplyServer(entry.server_id ? { ...entry } : { ...entry, deleted: 1 });
}

export function conflictText(entry: Entry): string {
  if (entry.conflict === TIMER_TAKEN) {
    return "A timer was already running somewhere else, so this one was saved as a completed entry instead. Send it up, or discard it.";
  }
  return entry.conflict ?? "";
}

export function offlineNote(status: SyncStatus): string | null {
  if (!status.offline) return null;
  if (status.problem) return status.problem;
  if (status.pending === 0 && status.conflicts.length === 0) return "Offline. Everything here is already on the server.";
  if (status.pending > 0) {
    return `Offline — ${status.pending} ${status.pending === 1 ? "change" : "changes"} saved here, going up when the connection comes back.`;
  }
  return "Offline.";
}

const changes = (n: number) => `${n} ${n === 1 ? "change" : "changes"}`;

/** What the person is told when the service answered something this program cannot read. */
export function unreadableNote(status: SyncStatus): string | null {
  if (status.unreadable) {
    if (status.pending > 0) return `The server's answer could not be read — ${changes(status.pending)} saved here, going up on a later try.`;
    return "The server's answer could not be read. Syncing tries again shortly.";
  }
  const skipped = status.skipped ?? 0;
  if (skipped === 1) return "1 entry from the server could not be read and was left out.";
  if (skipped > 1) return `${skipped} entries from the server could not be read and were left out.`;
  return null;
}

/** The one note above the panel: being offline comes first. */
export function syncNote(status: SyncStatus): string | null {
  return offlineNote(status) ?? unreadableNote(status);
}

export function conflictsTitle(count: number): string {
  return count === 1 ? "One entry was not accepted" : `${count} entries were not accepted`;
}

export function conflictBubble(entry: Entry, today: string): Bubble {
  return {
    kind: `conflict:${entry.id}`,
    title: "That entry was not accepted",
    body: `${dayLabel(entry.spent_on, today)} · ${formatHours(entry.seconds ?? 0)}. ${conflictText(entry)}`,
    actions: [
      { id: "discard", label: "Discard it", primary: false, target: null },
      { id: "resend", label: "Send it again", primary: true, target: null },
    ],
    fadeMs: null,
  };
}

/**
 * Announces each entry once when it comes into the shown conflicts; ids that leave the list are
 * forgotten, so an entry refused again is announced again.
 */
export function createConflictAnnouncer(raise: (bubble: Bubble) => unknown, today: () => string) {
  const announced = new Set<string>();
  return (status: SyncStatus) => {
    const ids = new Set(status.conflicts.map((e) => e.id));
    for (const id of [...announced]) if (!ids.has(id)) announced.delete(id);
    for (const entry of status.conflicts) {
      if (announced.has(entry.id)) continue;
      announced.add(entry.id);
      raise(conflictBubble(entry, today()));
    }
  };
}

/** The bubble id of a conflict bubble kind, or null for other kinds. */
export function conflictIdOfKind(kind: string): string | null {
  return kind.startsWith("conflict:") ? kind.slice("conflict:".length) : null;
}

export interface ScheduleHooks {
  /** The timer window's status refresh. */
  refresh: () => unknown;
}

/**
 * When the timer window synchronises: at once on sign-in and on every focus gain, then on a
 * repeating timer whose period follows the focus and the primary timer.
 */
export class SyncSchedule {
  private signedIn = false;
  private focused = false;
  private timerRunning = false;
  private handle: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly hooks: ScheduleHooks) {}

  setSignedIn(on: boolean): void {
    if (on === this.signedIn) return;
    this.signedIn = on;
    if (on) this.hooks.refresh();
    this.arm();
  }

  setFocused(on: boolean): void {
    if (on === this.focused) return;
    this.focused = on;
    if (on && this.signedIn) this.hooks.refresh();
    this.arm();
  }

  setTimerRunning(on: boolean): void {
    if (on === this.timerRunning) return;
    this.timerRunning = on;
    this.arm();
  }

  /** The current period in seconds, or null while signed out. */
  period(): number | null {
    if (!this.signedIn) return null;
    return this.focused || this.timerRunning ? ACTIVE_INTERVAL : IDLE_INTERVAL;
  }

  dispose(): void {
    if (this.handle !== null) clearInterval(this.handle);
    this.handle = null;
  }

  private arm(): void {
    this.dispose();
    const period = this.period();
    if (period === null) return;
    this.handle = setInterval(() => this.hooks.refresh(), period * 1000);
  }
}
