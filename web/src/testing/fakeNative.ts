// An in-memory native side for tests. Its entry table keeps the store's rules: revisions,
// one running primary entry per user, the two table checks, and the guards of server copies.
import { setBridge, type NativeBridge } from "../native/bridge";
import type { AuthSession, CacheRow, Entry } from "../native/types";

type Row = Required<Omit<Entry, "server_id" | "activity_id" | "task_id" | "ticket_id" | "started_at" | "ended_at" | "conflict">> & {
  server_id: string | null;
  activity_id: string | null;
  task_id: string | null;
  ticket_id: string | null;
  started_at: number | null;
  ended_at: number | null;
  conflict: string | null;
};

type Handler = (args: Record<string, unknown>) => unknown;

function fromInput(e: Entry): Row {
  for (const k of ["id", "project_id", "spent_on"] as const) {
    if (typeof e[k] !== "string") throw `missing field \`${k}\``;
  }
  return {
    id: e.id,
    server_id: e.server_id ?? null,
    user_id: e.user_id ?? "",
    project_id: e.project_id,
    activity_id: e.activity_id ?? null,
    task_id: e.task_id ?? null,
    ticket_id: e.ticket_id ?? null,
    spent_on: e.spent_on,
    seconds: e.seconds ?? 0,
    notes: e.notes ?? "",
    billable: e.billable ?? 1,
    started_at: e.started_at ?? null,
    ended_at: e.ended_at ?? null,
    parallel: e.parallel ?? 0,
    locked: e.locked ?? 0,
    dirty: e.dirty ?? 1,
    conflict: e.conflict ?? null,
    updated_at: e.updated_at ?? 0,
    deleted: e.deleted ?? 0,
    rev: e.rev ?? 0,
  };
}

const isRunningPrimary = (r: Row) => r.started_at !== null && r.ended_at === null && r.deleted === 0 && r.parallel === 0;

export class FakeNative implements NativeBridge {
  entries = new Map<string, Row>();
  meta = new Map<string, string>();
  cache = new Map<string, CacheRow[]>();
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  emitted: { event: string; payload: unknown }[] = [];
  listeners = new Map<string, Set<(p: unknown) => void>>();
  /** Failures to answer, by command, each used once. */
  failures = new Map<string, string[]>();
  /** Runs before a command is answered (after its failure check). */
  before: ((cmd: string, args: Record<string, unknown>) => void | Promise<void>) | null = null;
  signedIn = true;
  session: AuthSession = { access_token: "tok-1", expires_at: 4_102_444_800, scope: "time:read time:write" };
  refreshFailure: string | null = null;
  close?: () => Promise<void>;
  emitTo?: (label: string, event: string, payload?: unknown) => Promise<void>;
  private extra = new Map<string, Handler>();

  install(): this {
    setBridge(this);
    return this;
  }

  on(cmd: string, handler: Handler): this {
    this.extra.set(cmd, handler);
    return this;
  }

  fail(cmd: string, text: string): this {
    const list = this.failures.get(cmd) ?? [];
    list.push(text);
    this.failures.set(cmd, list);
    return this;
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  row(id: string): Row | undefined {
    const r = this.entries.get(id);
    return r ? { ...r } : undefined;
  }

  /** Writes a row as stored, bypassing the rules (for fixtures). */
  put(e: Entry): Row {
    const r = fromInput(e);
    this.entries.set(r.id, r);
    return r;
  }

  async invoke(cmd: string, args: object = {}): Promise<unknown> {
    const a = args as Record<string, unknown>;
    this.calls.push({ cmd, args: a });
    const queued = this.failures.get(cmd);
    if (queued && queued.length > 0) throw queued.shift();
    if (this.before) await this.before(cmd, a);
    const handler = this.extra.get(cmd);
    if (handler) return handler(a);
    return this.answer(cmd, a);
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
    return () => set.delete(handler);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
    for (const h of this.listeners.get(event) ?? []) h(payload);
  }

  private save(e: Entry): null {
    const input = fromInput(e);
    const old = this.entries.get(input.id);
    const next: Row = old
      ? { ...input, server_id: old.server_id, user_id: old.user_id, locked: old.locked, dirty: 1, conflict: null, rev: old.rev + 1 }
      : { ...input, dirty: 1, conflict: null, rev: 0 };
    this.check(next);
    this.entries.set(next.id, next);
    return null;
  }

  private check(r: Row): void {
    if (r.task_id !== null && r.ticket_id !== null) throw "CHECK constraint failed: task_id IS NULL OR ticket_id IS NULL";
    if (r.started_at === null && r.ended_at !== null) throw "CHECK constraint failed: started_at IS NOT NULL OR ended_at IS NULL";
    if (isRunningPrimary(r)) {
      for (const o of this.entries.values()) {
        if (o.id !== r.id && o.user_id === r.user_id && isRunningPrimary(o)) throw "UNIQUE constraint failed: entries.user_id";
      }
    }
  }

  private applyServer(e: Entry): boolean {
    const old = this.entries.get(e.id);
    // A deletion made on the service names its entry; a discard here does not.
    const serviceDeletion = e.deleted === 1 && typeof e.server_id === "string" && e.server_id !== "";
    if (old && serviceDeletion && old.server_id !== null && old.server_id !== e.server_id) return false;
    if (old && serviceDeletion && old.deleted === 0 && (old.dirty === 1 || old.conflict !== null)) {
      const text = old.conflict ?? e.conflict ?? null;
      old.server_id = null;
      if (text !== null) {
        old.dirty = 0;
        old.conflict = text;
      }
      return false;
    }
    if (old && old.dirty === 1) return false;
    const input = fromInput(e);
    const next: Row = old
      ? { ...input, user_id: old.user_id, rev: old.rev, dirty: 0, conflict: null }
      : { ...input, dirty: 0, conflict: null, rev: 0 };
    this.check(next);
    this.entries.set(next.id, next);
    return true;
  }

  private list(filter: (r: Row) => boolean): Row[] {
    return [...this.entries.values()]
      .filter(filter)
      .sort((x, y) => (x.id < y.id ? -1 : x.id > y.id ? 1 : 0))
      .map((r) => ({ ...r }));
  }

  private answer(cmd: string, a: Record<string, unknown>): unknown {
    switch (cmd) {
      case "entry_save":
        return this.save(a.entry as Entry);
      case "entry_apply_server":
        return this.applyServer(a.entry as Entry);
      case "entries_outbox": {
        const rows = this.list((r) => r.dirty === 1);
        const limit = a.limit as number;
        return limit < 0 ? rows : rows.slice(0, limit);
      }
      case "entries_conflicted":
        return this.list((r) => r.conflict !== null && r.deleted === 0);
      case "entries_for_day":
        return this.list((r) => r.spent_on === a.spentOn && r.deleted === 0);
      case "entry_running":
        return this.list(isRunningPrimary)[0] ?? null;
      case "entries_running":
        return this.list((r) => r.started_at !== null && r.ended_at === null && r.deleted === 0).sort(
          (x, y) => x.parallel - y.parallel || (x.started_at as number) - (y.started_at as number) || (x.id < y.id ? -1 : 1),
        );
      case "entry_last_ended":
        return (
          this.list((r) => r.ended_at !== null && r.deleted === 0).sort((x, y) => (y.ended_at as number) - (x.ended_at as number))[0] ??
          null
        );
      case "entry_synced": {
        const r = this.entries.get(a.id as string);
        if (!r) return null;
        r.server_id = a.serverId as string;
        if (r.rev === a.rev) {
          r.dirty = 0;
          r.conflict = null;
          r.updated_at = a.updatedAt as number;
        }
        return null;
      }
      case "entry_conflict": {
        const r = this.entries.get(a.id as string);
        if (!r) return null;
        if (a.rev !== undefined && a.rev !== r.rev) return null;
        r.dirty = 0;
        r.conflict = a.message as string;
        return null;
      }
      case "cache_put": {
        const rows = a.rows as CacheRow[];
        if (new Set(rows.map((r) => r.id)).size !== rows.length) throw "UNIQUE constraint failed: cache.kind, cache.id";
        this.cache.set(a.kind as string, rows.map((r) => ({ id: r.id, label: r.label, sub: r.sub ?? "" })));
        return null;
      }
      case "cache_get":
        return [...(this.cache.get(a.kind as string) ?? [])].sort((x, y) => (x.label < y.label ? -1 : x.label > y.label ? 1 : 0));
      case "sync_cursor":
        return this.meta.get("cursor") ?? null;
      case "set_sync_cursor":
        this.meta.set("cursor", a.value as string);
        return null;
      case "setting_get":
        return this.meta.get(`setting:${a.key as string}`) ?? null;
      case "setting_set":
        this.meta.set(`setting:${a.key as string}`, a.value as string);
        return null;
      case "oauth_has_session":
        return this.signedIn;
      case "oauth_refresh":
        if (this.refreshFailure !== null) throw this.refreshFailure;
        if (!this.signedIn) throw "Not signed in.";
        return { ...this.session };
      case "oauth_login":
        this.signedIn = true;
        return { ...this.session };
      case "oauth_sign_out":
        this.signedIn = false;
        return null;
      case "oauth_userinfo":
        return { name: "Ada", email: "ada@example.com" };
      case "notify":
        return null;
      default:
        throw `unknown command ${cmd}`;
    }
  }
}
