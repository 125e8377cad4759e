// @vitest-environment node
// The synchronisation engine against the fake native layer and the fake service over real sockets.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../native/bridge";
import type { Entry } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { startFakeService, type FakeService } from "../testing/fakeService";
import { formatDay } from "../time/days";
import { serviceOrigin } from "./config";
import { resetPickerClock } from "./picker";
import { discardEntry, offlineNote, refreshSyncStatus, resendEntry, runSync } from "./scheduler";
import { resetSessionCache } from "./session";

interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string | null>;
  body: Record<string, unknown> | null;
}
type ServiceRow = Record<string, unknown> & { id: string };

let svc: FakeService;
let native: FakeNative;
let beforeRequest: ((method: string, path: string) => void | Promise<void>) | null = null;
const realFetch = globalThis.fetch;

beforeAll(async () => {
  svc = await startFakeService();
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (beforeRequest) await beforeRequest(init?.method ?? "GET", url.slice(serviceOrigin.length));
    return realFetch(url.replace(serviceOrigin, svc.origin), init);
  }) as typeof fetch;
});
afterAll(async () => {
  globalThis.fetch = realFetch;
  await svc.stop();
});
beforeEach(async () => {
  await svc.script("POST", "reset");
  native = new FakeNative().install();
  native.session = { ...native.session, access_token: await svc.grant() };
  resetSessionCache();
  resetPickerClock();
  beforeRequest = null;
});
afterEach(() => setBridge(null));

const today = formatDay(new Date());
const yesterday = formatDay(new Date(Date.now() - 86_400_000 * 1.5));
const now = () => Math.floor(Date.now() / 1000);

function save(e: Partial<Entry> & { id: string }): Promise<unknown> {
  return native.invoke("entry_save", { entry: { project_id: "p1", spent_on: today, seconds: 600, updated_at: 500, ...e } });
}
const serviceRows = async () => (await svc.script<{ data: ServiceRow[] }>("GET", "entries")).data;
const serviceRow = async (clientRef: string) => (await serviceRows()).find((r) => r.client_ref === clientRef);
const log = async () => (await svc.script<{ data: LoggedRequest[] }>("GET", "log")).data;
const fault = (f: Record<string, unknown>) => svc.script("POST", "fault", f);
const seed = (entries: Record<string, unknown>[]) => svc.script<{ data: ServiceRow[] }>("POST", "seed", { entries });

describe("a full pass", () => {
  it("pushes every kind of change, pulls the service's entries and fills the picker", async () => {
    await save({ id: "01RUN", started_at: now() - 60, seconds: 0 });
    await save({ id: "02DONE", notes: "wrote docs" });
    await save({ id: "03GONE", deleted: 1 });
    const [elsewhere, approved] = (
      await seed([
        { client_ref: null, project_id: "p2", spent_on: today, seconds: 1800, notes: "from the web" },
        { client_ref: null, spent_on: yesterday, approval_state: "approved", billable: false },
      ])
    ).data;
    await seed([{ id: "srv-gone", client_ref: "ZZOLD", deleted: true }]);

    const result = await runSync();
    expect(result).toMatchObject({ pushed: 3, conflicts: 0, offline: false });

    const gone = native.row("03GONE")!.server_id;
    const requests = (await log()).map((r) => `${r.method} ${r.path.split("?")[0]}`);
    expect(requests).toEqual([
      "POST /api/v1/time/entries", // the finished entry
      "POST /api/v1/time/entries", // the deleted one is created first...
      `DELETE /api/v1/time/entries/${gone}`,
      "POST /api/v1/time/timer/start", // running entries go last
      "GET /api/v1/time/entries",
      "GET /api/v1/time/picker",
    ]);
    const [create] = await log();
    expect(create.headers["idempotency-key"]).toBe("02DONE");
    expect(create.body).toMatchObject({ client_ref: "02DONE", source: "desktop", notes: "wrote docs", billable: true });

    const running = await serviceRow("01RUN");
    expect(running).toMatchObject({ ended_at: null, deleted: false });
    expect(typeof running!.started_at).toBe("number");
    expect((await serviceRow("03GONE"))!.deleted).toBe(true);
    for (const id of ["01RUN", "02DONE", "03GONE"]) {
      const row = native.row(id)!;
      expect(row).toMatchObject({ dirty: 0, conflict: null });
      expect(row.server_id).toMatch(/^srv-/);
    }

    expect(native.row(elsewhere.id)).toMatchObject({ server_id: elsewhere.id, project_id: "p2", notes: "from the web", locked: 0, dirty: 0 });
    expect(native.row(approved.id)).toMatchObject({ locked: 1, billable: 0 });
    expect(native.row("ZZOLD")).toMatchObject({ deleted: 1, server_id: "srv-gone", project_id: "" });
    const stamps = (await serviceRows()).map((r) => r.updated_at as number);
    expect(native.meta.get("cursor")).toBe(String(Math.max(...stamps)));

    expect(native.cache.get("project")!.map((r) => r.id)).toEqual(["p1", "p2"]);
    expect(native.cache.get("project_activity")).toEqual([{ id: "p1:a1", label: "Design", sub: "p1" }]);
    expect(native.cache.get("ticket")).toEqual([{ id: "k1", label: "Login fails", sub: "#42" }]);
    expect(native.meta.get("setting:account_parallel_timers")).toBe("0");

    // Nothing left to send; the picker is not asked again within 15 minutes.
    const again = await runSync();
    expect(again.pushed).toBe(0);
    expect((await log()).filter((r) => r.path.startsWith("/api/v1/time/picker"))).toHaveLength(1);
  });

  it("sends 60 dirty entries in two passes of 50 and 10", async () => {
    for (let i = 0; i < 60; i++) await save({ id: `E${String(i).padStart(3, "0")}` });
    expect((await runSync()).pushed).toBe(50);
    expect(native.row("E049")!.dirty).toBe(0);
    expect(native.row("E050")!.dirty).toBe(1);
    expect((await runSync()).pushed).toBe(10);
    expect(await serviceRows()).toHaveLength(60);
  });

  it("keeps an edit saved while its push is in flight, and sends it next", async () => {
    await save({ id: "E1", notes: "one" });
    await runSync();
    await save({ id: "E1", notes: "two" });
    beforeRequest = async (method) => {
      if (method === "PATCH") {
        beforeRequest = null;
        await save({ id: "E1", notes: "three" });
      }
    };
    await runSync();
    expect((await serviceRow("E1"))!.notes).toBe("two");
    expect(native.row("E1")).toMatchObject({ dirty: 1, notes: "three" });
    await runSync();
    expect((await serviceRow("E1"))!.notes).toBe("three");
    expect(native.row("E1")!.dirty).toBe(0);
  });

  it("stops a finished entry that still runs on the service before patching it", async () => {
    const start = now() - 120;
    await save({ id: "T1", started_at: start, seconds: 0 });
    await runSync();
    await save({ id: "T1", started_at: start, ended_at: start + 100, seconds: 100 });
    await runSync();
    const methods = (await log()).map((r) => `${r.method} ${r.path.split("?")[0]}`);
    expect(methods).toContain("POST /api/v1/time/timer/stop");
    expect(methods.indexOf("POST /api/v1/time/timer/stop")).toBeLessThan(methods.indexOf("PATCH /api/v1/time/entries/srv-1"));
    expect(await serviceRow("T1")).toMatchObject({ seconds: 100 });
    expect((await serviceRow("T1"))!.ended_at).not.toBeNull();
  });
});

describe("when the service cannot be used", () => {
  it.each([
    ["401", { status: 401 }],
    ["429", { status: 429 }],
    ["503", { status: 503 }],
    ["no answer", { drop: true }],
  ])("%s ends the pass offline and leaves everything dirty", async (_name, f) => {
    await save({ id: "A1" });
    await save({ id: "A2" });
    await fault({ ...f, times: null });
    const result = await runSync();
    expect(result).toMatchObject({ offline: true, pushed: 0, conflicts: 0 });
    expect(native.row("A1")!.dirty).toBe(1);
    expect(native.row("A2")!.dirty).toBe(1);
    expect(native.row("A1")!.conflict).toBeNull();
    const status = await refreshSyncStatus();
    expect(status).toEqual({ offline: true, pending: 2, conflicts: [] });
    expect(offlineNote(status!)).toBe("Offline — 2 changes saved here, going up when the connection comes back.");
  });

  it("keeps what went up before the failure", async () => {
    await save({ id: "A1" });
    await save({ id: "A2" });
    await fault({ method: "POST", path: "/api/v1/time/entries", skip: 1, status: 502 });
    const result = await runSync();
    expect(result).toMatchObject({ offline: true, pushed: 1 });
    expect(native.row("A1")!.dirty).toBe(0);
    expect(native.row("A2")!.dirty).toBe(1);
  });

  it.each([60, 151])("counts all %i waiting changes, past the 50 of one pass", async (count) => {
    for (let i = 0; i < count; i++) await save({ id: `P${String(i).padStart(3, "0")}` });
    await fault({ status: 500, times: null });
    const status = (await refreshSyncStatus())!;
    expect(status).toMatchObject({ offline: true, pending: count });
    expect(offlineNote(status)).toBe(`Offline — ${count} changes saved here, going up when the connection comes back.`);
  });

  it("tells a lost sign-in from other failures", async () => {
    native.refreshFailure = "Not signed in.";
    native.signedIn = false;
    expect(await refreshSyncStatus()).toBeNull();
    native.signedIn = true;
    native.refreshFailure = "Could not reach Quorvia: timeout";
    expect(await refreshSyncStatus()).toEqual({ offline: true, pending: 0, conflicts: [] });
  });
});

describe("refusals", () => {
  it("turns a taken timer into a finished entry that can be sent again or discarded", async () => {
    await seed([{ client_ref: null, started_at: now() - 30, ended_at: null }]);
    await save({ id: "R1", started_at: now() - 90, seconds: 0 });
    const result = await runSync();
    expect(result.conflicts).toBe(1);
    expect(result.conflicted[0]).toMatchObject({ id: "R1", conflict: "timer_taken", dirty: 0 });
    const row = native.row("R1")!;
    expect(row).toMatchObject({ dirty: 0, conflict: "timer_taken" });
    expect(row.ended_at).not.toBeNull();
    expect(row.seconds).toBeGreaterThanOrEqual(90);

    await resendEntry(native.row("R1")!);
    await runSync();
    expect(await serviceRow("R1")).toMatchObject({ started_at: null, seconds: row.seconds });
    expect(native.row("R1")).toMatchObject({ dirty: 0, conflict: null });
  });

  it("stops a taken timer with the edit saved while its start was on the way", async () => {
    await seed([{ client_ref: null, started_at: now() - 30, ended_at: null }]);
    await save({ id: "R2", started_at: now() - 90, seconds: 0, notes: "old" });
    beforeRequest = async (method, path) => {
      if (method === "POST" && path === "/api/v1/time/timer/start") {
        beforeRequest = null;
        await save({ id: "R2", started_at: now() - 90, seconds: 0, notes: "typed during the push" });
      }
    };
    const result = await runSync();
    expect(result.conflicted[0]).toMatchObject({ id: "R2", conflict: "timer_taken" });
    const row = native.row("R2")!;
    expect(row).toMatchObject({ dirty: 0, conflict: "timer_taken", notes: "typed during the push" });
    expect(row.ended_at).not.toBeNull();

    await resendEntry(row);
    await runSync();
    expect(await serviceRow("R2")).toMatchObject({ notes: "typed during the push", started_at: null });
  });

  it("leaves a taken timer that was stopped here meanwhile to the next pass", async () => {
    await seed([{ client_ref: null, started_at: now() - 30, ended_at: null }]);
    const started = now() - 90;
    await save({ id: "R3", started_at: started, seconds: 0, notes: "old" });
    beforeRequest = async (method, path) => {
      if (method === "POST" && path === "/api/v1/time/timer/start") {
        beforeRequest = null;
        await save({ id: "R3", started_at: started, ended_at: started + 60, seconds: 60, notes: "done" });
      }
    };
    await runSync();
    expect(native.row("R3")).toMatchObject({ dirty: 1, conflict: null, notes: "done", ended_at: started + 60 });
    await runSync();
    expect(await serviceRow("R3")).toMatchObject({ notes: "done", seconds: 60 });
    expect(native.row("R3")).toMatchObject({ dirty: 0, conflict: null });
  });

  it("discards a never-sent refused entry without sending anything", async () => {
    await seed([{ client_ref: null, started_at: now() - 30, ended_at: null }]);
    await save({ id: "R2", started_at: now() - 90, seconds: 0 });
    await runSync();
    const sent = (await log()).length;
    await discardEntry(native.row("R2")!);
    expect(native.row("R2")).toMatchObject({ deleted: 1, dirty: 0, conflict: null });
    await runSync();
    expect((await log()).slice(sent).filter((r) => r.method !== "GET")).toEqual([]);
  });

  it("records refusals per entry and goes on", async () => {
    const [locked] = (await seed([{ client_ref: "L1", locked_at: 1 }])).data;
    native.put({ id: "L1", server_id: locked.id, project_id: "p1", spent_on: today, dirty: 0 });
    await save({ id: "L1", notes: "changed here" });
    native.put({ id: "L2", server_id: "srv-missing", project_id: "p1", spent_on: today, dirty: 0 });
    await save({ id: "L2", deleted: 1 });
    native.put({ id: "L3", server_id: "srv-gone-too", project_id: "p1", spent_on: today, dirty: 0 });
    await save({ id: "L3", deleted: 1 });
    await fault({ method: "DELETE", path: "/api/v1/time/entries/srv-gone-too", status: 404, body: {} });
    await save({ id: "L4" });

    const result = await runSync();
    expect(result).toMatchObject({ pushed: 1, conflicts: 3 });
    expect(native.row("L1")).toMatchObject({ dirty: 0, conflict: "This entry is locked." });
    expect(native.row("L2")).toMatchObject({ dirty: 0, deleted: 1, conflict: "No such entry." });
    expect(native.row("L3")!.conflict).toBe("HTTP 404");
    // Refused deletions are not listed; the locked entry is, and the service's copy does not replace it.
    const status = (await refreshSyncStatus())!;
    expect(status.conflicts.map((e) => e.id)).toEqual(["L1"]);
    expect(native.row("L1")!.notes).toBe("changed here");
  });

  it("refuses a restart of another day with the service's detail", async () => {
    const [old] = (await seed([{ client_ref: "S1", spent_on: yesterday, ended_at: 10, started_at: 5 }])).data;
    native.put({ id: "S1", server_id: old.id, project_id: "p1", spent_on: yesterday, dirty: 0, started_at: 5, ended_at: 10 });
    await save({ id: "S1", spent_on: yesterday, started_at: now() - 10, ended_at: null });
    await runSync();
    expect(native.row("S1")).toMatchObject({ conflict: "Only an entry of today can be restarted.", dirty: 0 });
    expect(native.row("S1")!.ended_at).toBeNull();
  });

  it("keeps a refused entry that was moved to another day", async () => {
    await save({ id: "M1", spent_on: yesterday });
    await runSync();
    await save({ id: "M1", spent_on: today, notes: "moved" });
    await fault({ method: "PATCH", status: 422, body: { detail: "Not allowed." } });
    await runSync();
    expect(native.row("M1")).toMatchObject({ conflict: "Not allowed.", spent_on: today });
    // The service changes its copy of the old day meanwhile.
    await seed([{ id: native.row("M1")!.server_id, notes: "edited on the web" }]);
    await runSync();
    expect(native.row("M1")).toMatchObject({ conflict: "Not allowed.", spent_on: today, notes: "moved" });
  });

  it("keeps an edit saved while its refusal was on the way", async () => {
    await save({ id: "X1", notes: "one" });
    await runSync();
    await save({ id: "X1", notes: "two" });
    await fault({ method: "PATCH", status: 422, body: { detail: "Not allowed." } });
    beforeRequest = async (method) => {
      if (method === "PATCH") {
        beforeRequest = null;
        await save({ id: "X1", notes: "three" });
      }
    };
    await runSync();
    expect(native.row("X1")).toMatchObject({ dirty: 1, conflict: null, notes: "three" });
    await runSync();
    expect((await serviceRow("X1"))!.notes).toBe("three");
  });

  it("keeps the entry's own stamp when a create answer has none", async () => {
    await save({ id: "U1", updated_at: 777 });
    await fault({ method: "POST", path: "/api/v1/time/entries", status: 201, body: { id: "srv-x" } });
    expect((await runSync()).pushed).toBe(1);
    expect(native.row("U1")).toMatchObject({ server_id: "srv-x", updated_at: 777, dirty: 0 });
  });

  it("sends an id with path characters as one segment", async () => {
    await seed([{ id: "odd/id?x#y", client_ref: "O1", notes: "old" }]);
    await seed([{ id: "odd", client_ref: null, notes: "bystander" }]);
    native.put({ id: "O1", server_id: "odd/id?x#y", project_id: "p1", spent_on: today, dirty: 0 });
    await save({ id: "O1", notes: "new" });
    expect((await runSync()).conflicts).toBe(0);
    const rows = await serviceRows();
    expect(rows.find((r) => r.id === "odd/id?x#y")!.notes).toBe("new");
    expect(rows.find((r) => r.id === "odd")!.notes).toBe("bystander");
  });
});

describe("the pull", () => {
  it("keeps the old cursor when a later page fails and catches up afterwards", async () => {
    await svc.script("POST", "config", { pageSize: 2 });
    await seed(Array.from({ length: 6 }, (_, i) => ({ client_ref: `G${i}` })));
    await fault({ method: "GET", path: "/api/v1/time/entries", skip: 2, status: 500 });
    expect(await runSync()).toMatchObject({ offline: true });
    // Pages 1 and 2 were written; the cursor stays where it was.
    expect(["G0", "G1", "G2", "G3", "G4"].map((id) => native.row(id) !== undefined)).toEqual([true, true, true, true, false]);
    expect(native.meta.get("cursor")).toBeUndefined();
    const pages = (await log()).filter((r) => r.path.startsWith("/api/v1/time/entries?"));
    expect(pages.map((r) => new URL(r.path, "http://x").searchParams.get("updated_since"))).toEqual(["0", "0", "0"]);
    expect(new URL(pages[1].path, "http://x").searchParams.has("cursor")).toBe(true);

    expect(await runSync()).toMatchObject({ offline: false, pulled: 6 });
    const stamps = (await serviceRows()).map((r) => r.updated_at as number);
    expect(native.meta.get("cursor")).toBe(String(Math.max(...stamps)));
  });

  it("ends at a page that has more but no cursor, and never overwrites a dirty row", async () => {
    await save({ id: "D1", notes: "mine" });
    await runSync();
    await save({ id: "D1", notes: "mine, edited" });
    // Held back as the overlap timer, the edit is still dirty when the pull comes.
    native.meta.set("setting:autotracker_overlap_id", "D1");
    const serverId = native.row("D1")!.server_id!;
    await fault({
      method: "GET",
      path: "/api/v1/time/entries",
      status: 200,
      body: {
        data: [{ id: serverId, client_ref: "D1", project_id: "p1", spent_on: today, notes: "theirs", updated_at: 9000 }],
        has_more: true,
      },
    });
    const before = (await log()).length;
    const result = await runSync();
    expect(result).toMatchObject({ pushed: 0, pulled: 0, offline: false });
    expect(native.row("D1")).toMatchObject({ notes: "mine, edited", dirty: 1 });
    expect(native.meta.get("cursor")).toBe("9000");
    expect((await log()).slice(before).filter((r) => r.path.startsWith("/api/v1/time/entries?"))).toHaveLength(1);

    native.meta.set("setting:autotracker_overlap_id", "");
    await runSync();
    expect((await serviceRow("D1"))!.notes).toBe("mine, edited");
  });
});

describe("runSync", () => {
  it("runs one more pass for any number of requests made during a pass", async () => {
    let release!: () => void;
    let reached!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const inPull = new Promise<void>((r) => (reached = r));
    native.before = async (cmd) => {
      if (cmd === "sync_cursor" && native.count("sync_cursor") === 1) {
        reached();
        await gate;
      }
    };
    const first = runSync();
    await inPull; // the first pass has pushed and is pulling now
    await save({ id: "W1" });
    const a = runSync();
    await save({ id: "W2" });
    const b = runSync();
    await save({ id: "W3" });
    const c = runSync();
    expect(a).toBe(b);
    expect(b).toBe(c);
    release();
    expect((await first).pushed).toBe(0);
    const results = await Promise.all([a, b, c]);
    expect(results[0].pushed).toBe(3);
    expect(results[1]).toBe(results[0]);
    expect(results[2]).toBe(results[0]);
    expect(native.count("entries_outbox")).toBe(2);
  });

  it("does not let a failed pass block the queued one", async () => {
    native.fail("entries_outbox", "The local store is unavailable.");
    const first = runSync();
    const queued = runSync();
    await expect(first).rejects.toBe("The local store is unavailable.");
    expect(await queued).toMatchObject({ offline: false });
  });
});

describe("the fake service's time API", () => {
  const api = (path: string, init: RequestInit = {}) => realFetch(`${svc.origin}/api/v1/time${path}`, init);
  const faults = (method: string, list?: unknown) =>
    realFetch(`${svc.origin}/__faults`, { method, body: list === undefined ? undefined : JSON.stringify(list) });

  it("injects faults between the program and the service", async () => {
    const headers = { authorization: `Bearer ${native.session.access_token}`, "content-type": "application/json" };
    const create = (key: string) =>
      api("/entries", { method: "POST", headers: { ...headers, "idempotency-key": key }, body: JSON.stringify({ project_id: "p1", spent_on: today }) });
    expect(
      (
        await faults("POST", [
          { method: "POST", path: "/api/v1/time/entries", action: "cut" },
          { path: "/api/v1/time/pick*", action: "body", value: [1] },
          { path: "/api/v1/time/timer", action: "status", value: 503, count: 2 },
          { path: "/api/v1/time/projects/*", action: "hang" },
        ])
      ).status,
    ).toBe(200);
    // Cut: the service did the work, the answer breaks off.
    const cut = await create("K1");
    expect(cut.status).toBe(201);
    await expect(cut.text()).rejects.toThrow();
    expect(await serviceRows()).toHaveLength(1);
    expect((await create("K1")).status).toBe(200);
    // Body: the service's answer with another body.
    const picker = await api("/picker", { headers });
    expect([picker.status, await picker.json()]).toEqual([200, [1]]);
    // Status: twice, then the service again.
    const statuses = [];
    for (let i = 0; i < 3; i++) statuses.push((await api("/timer", { headers })).status);
    expect(statuses).toEqual([503, 503, 200]);
    // Hang: no answer until the faults are cleared.
    const hung = api("/projects/p1/activities", { headers }).then(
      () => "answered",
      () => "dropped",
    );
    expect((await (await faults("GET")).json()).map((f: { action: string }) => f.action)).toEqual([]);
    await faults("DELETE");
    expect(await hung).toBe("dropped");
    expect((await api("/projects/p1/activities", { headers })).status).toBe(200);
    expect((await faults("POST", { path: "/x", action: "nonsense" })).status).toBe(400);
  });

  it("answers preflights and carries the allow-origin header on every answer", async () => {
    const origin = "app://localhost";
    const pre = await api("/entries", {
      method: "OPTIONS",
      headers: { origin, "access-control-request-method": "POST", "access-control-request-headers": "authorization,content-type,idempotency-key" },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get("access-control-allow-origin")).toBe(origin);
    expect(pre.headers.get("access-control-allow-headers")).toContain("idempotency-key");
    expect(pre.headers.get("access-control-allow-methods")).toContain("PATCH");
    const refused = await api("/picker", { headers: { origin } });
    expect(refused.status).toBe(401);
    expect(refused.headers.get("access-control-allow-origin")).toBe(origin);
    expect(await refused.json()).toMatchObject({ type: expect.stringMatching(/\/unauthorized$/), detail: expect.any(String) });
  });

  it("answers a repeated create with the entry the first one made", async () => {
    const headers = {
      authorization: `Bearer ${native.session.access_token}`,
      "content-type": "application/json",
      "idempotency-key": "K1",
    };
    const body = JSON.stringify({ project_id: "p1", spent_on: today, seconds: 60, client_ref: "K1" });
    const first = await (await api("/entries", { method: "POST", headers, body })).json();
    const again = await api("/entries", { method: "POST", headers, body });
    expect(again.status).toBe(200);
    expect((await again.json()).id).toBe(first.id);
    expect(await serviceRows()).toHaveLength(1);
    const bad = await api("/entries", { method: "POST", headers: { ...headers, "idempotency-key": "K2" }, body: "{}" });
    expect(bad.status).toBe(422);
  });
});
