// Timer operations: the only way timers are started, resumed and stopped. One instance lives in
// the main window for the program's life; the clock and the command layer are injected so the
// operations run the same on a fake clock and a fake native side.
import * as commands from "../native/commands";
import { emit } from "../native/bridge";
import { newLocalId } from "../native/localId";
import { parallelTimersAllowed } from "../native/settings";
import type { Entry } from "../native/types";
import { refreshSyncStatus, initialSyncStatus, type SyncStatus } from "../sync/scheduler";
import { formatDay } from "../time/days";
import { sameTimer, type TargetLike } from "./rules";

export interface TimerTarget {
  project_id: string | null;
  activity_id: string | null;
  task_id: string | null;
  ticket_id: string | null;
}

/** The commands the timer operations use; tests may hand in their own. */
export interface TimerCommands {
  entrySave(entry: Entry): Promise<unknown>;
  entryRunning(): Promise<Entry | null>;
  entriesRunning(): Promise<Entry[]>;
  entriesForDay(day: string): Promise<Entry[]>;
  entryLastEnded(): Promise<Entry | null>;
  settingGet(key: string): Promise<string | null>;
  settingSet(key: string, value: string): Promise<unknown>;
  parallelTimersAllowed(): Promise<boolean>;
  refreshSyncStatus(): Promise<SyncStatus | null>;
  emit(event: string, payload?: unknown): Promise<void>;
}

export interface TimerDeps {
  /** Milliseconds since the Unix epoch. */
  nowMs?: () => number;
  commands?: Partial<TimerCommands>;
  newId?: (nowMs: number) => string;
  /** A status refresh found nobody signed in. */
  onSignedOut?: () => void;
}

export interface AutotrackerState {
  runningId: string | null;
  parallelIds: string[];
  overlapId: string | null;
  overlapAt: number | null;
}

export interface TimerState {
  primary: Entry | null;
  parallel: Entry[];
  lastEnded: Entry | null;
  error: string | null;
  reloadCount: number;
  startTemplate: TimerTarget;
  autotracker: AutotrackerState;
  status: SyncStatus;
}

export const emptyTarget = (): TimerTarget => ({ project_id: null, activity_id: null, task_id: null, ticket_id: null });

/** Refused when a start would make a second running primary timer. */
export const SECOND_PRIMARY = "Another timer is already running.";

export const isRunning = (e: Entry | null | undefined): boolean =>
  !!e && e.started_at !== null && e.started_at !== undefined && (e.ended_at === null || e.ended_at === undefined);

/** Seconds a timer shows at `now`: the clock from its start while running, else its logged seconds. */
export function liveSeconds(e: Entry, now: number): number {
  if (isRunning(e)) return Math.max(0, now - (e.started_at as number));
  return e.seconds ?? 0;
}

/** A running primary timer of this person, whatever user id the store gave it. */
const isRunningPrimary = (e: Entry) => isRunning(e) && e.parallel !== 1 && e.deleted !== 1;

function targetOf(e: TargetLike): TimerTarget {
  return {
    project_id: e.project_id ?? null,
    activity_id: e.activity_id ?? null,
    task_id: e.task_id ?? null,
    ticket_id: e.ticket_id ?? null,
  };
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return `${e.name}: ${e.message}`;
  return String(e);
}

function split(running: Entry[]): { primary: Entry | null; parallel: Entry[] } {
  return {
    primary: running.find((e) => e.parallel !== 1) ?? null,
    parallel: running.filter((e) => e.parallel === 1),
  };
}

/** Local ids hold only digits and capitals, so the collation is plain character order. */
const byId = (a: Entry, b: Entry) => a.id.localeCompare(b.id);

export type TimerOps = ReturnType<typeof createTimerOps>;

export function createTimerOps(deps: TimerDeps = {}) {
  const nowMs = deps.nowMs ?? (() => Date.now());
  const newId = deps.newId ?? newLocalId;
  const cmd: TimerCommands = {
    entrySave: commands.entrySave,
    entryRunning: commands.entryRunning,
    entriesRunning: commands.entriesRunning,
    entriesForDay: commands.entriesForDay,
    entryLastEnded: commands.entryLastEnded,
    settingGet: commands.settingGet,
    settingSet: commands.settingSet,
    parallelTimersAllowed,
    refreshSyncStatus,
    emit,
    ...deps.commands,
  };

  let state: TimerState = {
    primary: null,
    parallel: [],
    lastEnded: null,
    error: null,
    reloadCount: 0,
    startTemplate: emptyTarget(),
    autotracker: { runningId: null, parallelIds: [], overlapId: null, overlapAt: null },
    status: initialSyncStatus(),
  };
  const listeners = new Set<(s: TimerState) => void>();
  const startListeners = new Set<(entry: Entry) => void>();
  // When each primary timer really began running in this window (a resume back-dates started_at).
  const ranSince = new Map<string, number>();

  const now = () => Math.floor(nowMs() / 1000);
  const today = () => formatDay(new Date(nowMs()));

  function set(patch: Partial<TimerState>): void {
    const next = { ...state, ...patch };
    if (patch.primary) next.startTemplate = targetOf(patch.primary);
    state = next;
    for (const l of [...listeners]) l(state);
  }

  function setAutotracker(patch: Partial<AutotrackerState>): void {
    set({ autotracker: { ...state.autotracker, ...patch } });
  }

  const write = (key: string, value: string) => cmd.settingSet(key, value).then(() => undefined, () => undefined);

  async function readText(key: string): Promise<string | null> {
    try {
      const v = await cmd.settingGet(key);
      return typeof v === "string" ? v : null;
    } catch {
      return null;
    }
  }

  // --- AutotrackerState, written through to settings ---

  function setRunningId(id: string | null): Promise<void> {
    setAutotracker({ runningId: id });
    return write("autotracker_running_id", id ?? "");
  }

  function setParallelIds(ids: string[]): Promise<void> {
    setAutotracker({ parallelIds: [...ids] });
    return write("autotracker_parallel_ids", ids.join(","));
  }

  async function setOverlap(id: string | null, at?: number): Promise<void> {
    if (id === null) {
      setAutotracker({ overlapId: null, overlapAt: null });
      await write("autotracker_overlap_at", "");
      await write("autotracker_overlap_id", "");
      return;
    }
    const when = at ?? now();
    setAutotracker({ overlapId: id, overlapAt: when });
    await write("autotracker_overlap_at", String(when));
    await write("autotracker_overlap_id", id);
  }

  function isAutotracked(id: string): boolean {
    const a = state.autotracker;
    return id === a.runningId || id === a.overlapId || a.parallelIds.includes(id);
  }

  // --- Reads ---

  async function startsParallel(): Promise<boolean> {
    let allowed = false;
    try {
      allowed = await cmd.parallelTimersAllowed();
    } catch {
      allowed = false;
    }
    if (!allowed) return false;
    try {
      return isRunning(await cmd.entryRunning());
    } catch {
      return false;
    }
  }

  async function runningTimers(): Promise<{ primary: Entry | null; parallel: Entry[] }> {
    try {
      return split(await cmd.entriesRunning());
    } catch {
      return { primary: state.primary, parallel: [...state.parallel] };
    }
  }

  async function findResumable(day: string, template: TargetLike): Promise<Entry[]> {
    let rows: Entry[];
    try {
      rows = await cmd.entriesForDay(day);
    } catch {
      rows = [];
    }
    return rows
      .filter(
        (e) =>
          e.started_at !== null &&
          e.started_at !== undefined &&
          e.ended_at !== null &&
          e.ended_at !== undefined &&
          e.locked !== 1 &&
          !e.conflict &&
          sameTimer(e, template),
      )
      .sort(byId);
  }

  async function reloadTimers(): Promise<void> {
    const [running, last] = await Promise.allSettled([cmd.entriesRunning(), cmd.entryLastEnded()]);
    const patch: Partial<TimerState> = { reloadCount: state.reloadCount + 1 };
    if (running.status === "fulfilled") Object.assign(patch, split(running.value));
    if (last.status === "fulfilled") patch.lastEnded = last.value;
    set(patch);
  }

  let following: Promise<void> = Promise.resolve();

  /** After a timer write: the status refresh runs on its own, so nobody waits on the service. */
  function followWithStatus(): void {
    following = refreshStatus().catch(() => undefined);
  }

  async function refreshStatus(): Promise<void> {
    let status: SyncStatus | null;
    try {
      status = await cmd.refreshSyncStatus();
    } catch {
      status = { ...state.status, offline: true };
    }
    if (status === null) {
      set({ status: initialSyncStatus() });
      deps.onSignedOut?.();
      await cmd.emit("session-changed").catch(() => undefined);
      return;
    }
    set({ status });
    await reloadTimers();
  }

  /** The one-time reads when the window loads. */
  async function load(): Promise<void> {
    const [primary, last, runningId, parallelIds, overlapId, overlapAt] = await Promise.allSettled([
      cmd.entryRunning(),
      cmd.entryLastEnded(),
      readText("autotracker_running_id"),
      readText("autotracker_parallel_ids"),
      readText("autotracker_overlap_id"),
      readText("autotracker_overlap_at"),
    ]);
    const text = (r: PromiseSettledResult<string | null>) => (r.status === "fulfilled" ? r.value : null);
    const at = Number(text(overlapAt) ?? "");
    const patch: Partial<TimerState> = {
      autotracker: {
        runningId: text(runningId) || null,
        parallelIds: (text(parallelIds) ?? "").split(",").filter((s) => s !== ""),
        overlapId: text(overlapId) || null,
        overlapAt: (text(overlapAt) ?? "").trim() !== "" && Number.isFinite(at) && at !== 0 ? at : null,
      },
    };
    if (primary.status === "fulfilled") patch.primary = primary.value;
    if (last.status === "fulfilled") patch.lastEnded = last.value;
    set(patch);
  }

  // --- Saves ---

  /**
   * The store's unique running index is per user id, and a timer started here has an empty one
   * while pulled entries carry the service's: any running primary other than this entry counts.
   */
  async function guardPrimary(entry: Entry): Promise<void> {
    if (entry.parallel === 1) return;
    let running: Entry[];
    try {
      running = await cmd.entriesRunning();
    } catch {
      return; // The store's index stays the last guard.
    }
    if (running.some((e) => e.id !== entry.id && isRunningPrimary(e))) throw SECOND_PRIMARY;
  }

  async function saveStarted(entry: Entry): Promise<string | null> {
    try {
      await guardPrimary(entry);
      await cmd.entrySave(entry);
    } catch (e) {
      let primary = state.primary;
      try {
        primary = await cmd.entryRunning();
      } catch {
        // Keep what the window showed.
      }
      set({ error: errorText(e), primary });
      return null;
    }
    if (entry.parallel === 1) {
      set({ parallel: [...state.parallel.filter((p) => p.id !== entry.id), entry], error: null });
    } else {
      ranSince.set(entry.id, now());
      set({ primary: entry, parallel: state.parallel.filter((p) => p.id !== entry.id), error: null });
    }
    for (const l of [...startListeners]) l(entry);
    await reloadTimers();
    followWithStatus();
    return entry.id;
  }

  async function startTimer(target: TimerTarget, notes?: string, parallel?: boolean): Promise<string | null> {
    if (!target.project_id) return null;
    const asParallel = parallel ?? (await startsParallel());
    const entry: Entry = {
      id: newId(nowMs()),
      project_id: target.project_id,
      activity_id: target.activity_id ?? null,
      task_id: target.task_id ?? null,
      ticket_id: target.ticket_id ?? null,
      spent_on: today(),
      started_at: now(),
      ended_at: null,
      parallel: asParallel ? 1 : 0,
      notes: notes ?? "",
    };
    return saveStarted(entry);
  }

  async function resumeTimer(
    target: TimerTarget,
    notes?: string,
    parallel?: boolean,
    entryId?: string | null,
  ): Promise<string | null> {
    if (!target.project_id) return null;
    const template = { ...target, notes: notes ?? "" };
    const asParallel = parallel ?? (await startsParallel());
    const day = today();
    let chosen: Entry | undefined;
    if (entryId) {
      let rows: Entry[] = [];
      try {
        rows = await cmd.entriesForDay(day);
      } catch {
        rows = [];
      }
      chosen = rows.find((e) => e.id === entryId && e.locked !== 1 && !e.conflict && !isRunning(e));
    }
    if (!chosen) {
      chosen = (await findResumable(day, template)).find((e) => asParallel || e.parallel !== 1);
    }
    if (!chosen) return startTimer(target, notes, asParallel);
    const t = now();
    return saveStarted({
      ...chosen,
      started_at: t - Math.max(0, chosen.seconds ?? 0),
      ended_at: null,
      parallel: chosen.parallel === 1 || asParallel ? 1 : 0,
      updated_at: t,
    });
  }

  /**
   * Adds a stopped autotracked timer to the oldest finished entry of the same timer that day.
   * The summed entry is saved first; when the stopped entry cannot then be deleted, the sum is
   * taken back, so a failed save never counts the time twice.
   */
  async function mergeStoppedTimer(entry: Entry): Promise<Entry | null> {
    const other = (await findResumable(entry.spent_on, entry)).find((e) => e.id !== entry.id);
    if (!other) return null;
    const t = now();
    const merged: Entry = { ...other, seconds: (other.seconds ?? 0) + (entry.seconds ?? 0), updated_at: t };
    await cmd.entrySave(merged);
    try {
      await cmd.entrySave({ ...entry, deleted: 1, updated_at: t });
    } catch (e) {
      await cmd.entrySave({ ...other, updated_at: t }).catch(() => undefined);
      throw e;
    }
    return merged;
  }

  async function stopTimer(at?: number, given?: Entry | null): Promise<void> {
    const entry = given ?? state.primary;
    if (!entry || entry.started_at === null || entry.started_at === undefined) return;
    const a = { ...state.autotracker };
    const wasMain = entry.id === a.runningId;
    const overlapSet = a.overlapId !== null;
    const cap = wasMain && overlapSet && a.overlapAt !== null ? a.overlapAt : Infinity;
    const end = Math.max(entry.started_at, Math.min(at ?? now(), cap));
    const stopped: Entry = { ...entry, ended_at: end, seconds: end - entry.started_at, dirty: 1 };
    try {
      await cmd.entrySave(stopped);
      ranSince.delete(entry.id);
      set({
        primary: state.primary?.id === entry.id ? null : state.primary,
        parallel: state.parallel.filter((p) => p.id !== entry.id),
      });

      const autotracked = wasMain || entry.id === a.overlapId || a.parallelIds.includes(entry.id);
      if (wasMain) await setRunningId(null);
      else if (entry.id === a.overlapId) await setOverlap(null);
      else if (a.parallelIds.includes(entry.id)) {
        await setParallelIds(state.autotracker.parallelIds.filter((id) => id !== entry.id));
      }

      if (wasMain && overlapSet) await handOver(entry, a.overlapId as string);

      const target = autotracked ? await mergeStoppedTimer(stopped) : null;
      set({ lastEnded: target ?? stopped, error: null });
      await reloadTimers();
      followWithStatus();
    } catch (e) {
      set({ error: errorText(e) });
    }
  }

  /** The overlap timer becomes the autotracker's main timer when the main timer stops. */
  async function handOver(stopped: Entry, overlapId: string): Promise<void> {
    await setOverlap(null);
    let running: Entry[] = [];
    try {
      running = await cmd.entriesRunning();
    } catch {
      running = [];
    }
    const overlap = running.find((e) => e.id === overlapId && isRunning(e));
    if (!overlap) return;
    if (stopped.parallel !== 1 && overlap.parallel === 1) {
      let allowed = false;
      try {
        allowed = await cmd.parallelTimersAllowed();
      } catch {
        allowed = false;
      }
      if (!allowed) {
        const primary: Entry = { ...overlap, parallel: 0, updated_at: now() };
        await guardPrimary(primary);
        await cmd.entrySave(primary);
        ranSince.set(primary.id, now());
        set({ primary, parallel: state.parallel.filter((p) => p.id !== primary.id) });
      }
    }
    await setRunningId(overlap.id);
  }

  /** Saves a changed running timer and shows it in place; a failure becomes the error text. */
  async function saveShown(entry: Entry): Promise<boolean> {
    try {
      await cmd.entrySave(entry);
    } catch (e) {
      set({ error: errorText(e) });
      return false;
    }
    if (state.primary?.id === entry.id) set({ primary: entry });
    else set({ parallel: state.parallel.map((p) => (p.id === entry.id ? entry : p)) });
    return true;
  }

  return {
    get state(): TimerState {
      return state;
    },
    /** Called with the new state after every change; returns the unsubscribe function. */
    subscribe(listener: (s: TimerState) => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** Called after every successful start or resume (the idle prompt clears its kept mark). */
    onTimerStarted(listener: (entry: Entry) => void): () => void {
      startListeners.add(listener);
      return () => startListeners.delete(listener);
    },
    now,
    today,
    load,
    startTimer,
    resumeTimer,
    stopTimer,
    mergeStoppedTimer,
    startsParallel,
    runningTimers,
    findResumable,
    reloadTimers,
    refreshStatus,
    /** Settles once the status refresh that followed the latest timer write is done. */
    statusFollowed: () => following,
    setOverlap,
    setRunningId,
    setParallelIds,
    isAutotracked,
    /** Signed out: the synchronisation status goes back to its initial value. */
    clearStatus: () => set({ status: initialSyncStatus() }),
    /** Shows a failure as the window's error text (also for saves made beside these operations). */
    setError: (text: string | null) => set({ error: text }),
    saveShown,
    /**
     * When a running primary timer really began running: its start or resume in this window, else
     * its start plus what it had logged before (a resume back-dates the start by that much).
     */
    runningSince(entry: Entry): number {
      const known = ranSince.get(entry.id);
      if (known !== undefined) return known;
      return (entry.started_at ?? 0) + Math.max(0, entry.seconds ?? 0);
    },
  };
}

/** The day roll-over: today moves on, and the selected day and week anchor follow when they were on it. */
export function rollOverDay<T extends { today: string; selected: string; anchor: string }>(view: T, newToday: string): T {
  if (view.today === newToday) return view;
  return {
    ...view,
    today: newToday,
    selected: view.selected === view.today ? newToday : view.selected,
    anchor: view.anchor === view.today ? newToday : view.anchor,
  };
}

