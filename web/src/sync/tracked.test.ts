// @vitest-environment node
// Tracked time through the timer operations, the sync engine and the fake service, with faults
// injected between them. Every case checks the seconds stored here and on the service.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { Entry } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { startFakeService, type FakeService } from "../testing/fakeService";
import { liveSeconds, createTimerOps, type TimerOps } from "../timer/operations";
import { formatDay } from "../time/days";
import { serviceOrigin } from "./config";
import { resetPickerClock } from "./picker";
import { resetServiceCopies } from "./pull";
import { discardEntry, refreshSyncStatus, resendEntry, runSync } from "./scheduler";
import { resetSessionCache } from "./session";

type ServiceRow = Record<string, unknown> & { id: string };

let svc: FakeService;
let native: FakeNative;
let ops: TimerOps;
let clock = 0;
let otherToken = "";
const realFetch = globalThis.fetch;

beforeAll(async () => {
  svc = await startFakeService();
  globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) =>
    realFetch(String(input).replace(serviceOrigin, svc.origin), init)) as typeof fetch;
});
afterAll(async () => {
  globalThis.fetch = realFetch;
  await svc.stop();
});
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["Date"] });
  await svc.script("POST", "reset");
  native = new FakeNative().install();
  native.session = { ...native.session, access_token: await svc.grant() };
  otherToken = await svc.grant();
  resetSessionCache();
  resetPickerClock();
  resetServiceCopies();
  ops = createTimerOps({ nowMs: () => clock * 1000 });
});
afterEach(() => {
  setBridge(null);
  vi.useRealTimers();
});

/** Moves this side's clock and the service's to the same second. */
async function at(seconds: number): Promise<void> {
  clock = seconds;
  vi.setSystemTime(seconds * 1000);
  await svc.script("POST", "config", { now: seconds });
}
const noon = (y: number, m: number, d: number) => Math.floor(new Date(y, m - 1, d, 12, 0, 0).getTime() / 1000);
const faults = async (list: unknown) => {
  const res = await realFetch(`${svc.origin}/__faults`, { method: "POST", body: JSON.stringify(list) });
  expect(res.status).toBe(200);
};
const clearFaults = () => realFetch(`${svc.origin}/__faults`, { method: "DELETE" });
const serviceRows = async () => (await svc.script<{ data: ServiceRow[] }>("GET", "entries")).data;
/** The service's live entry made from this local one. */
const serviceRow = async (clientRef: string) => (await serviceRows()).find((r) => r.client_ref === clientRef && r.deleted !== true);
/** The same service as another device of the same person sees it. */
async function otherDevice(method: string, path: string, body?: unknown): Promise<void> {
  const res = await realFetch(`${svc.origin}/api/v1/time${path}`, {
    method,
    headers: { authorization: `Bearer ${otherToken}`, "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  expect(res.ok).toBe(true);
}
const serviceTimers = async () => (await serviceRows()).filter((r) => r.deleted !== true && r.started_at !== null && r.ended_at === null);
const requests = async () => (await svc.script<{ data: { method: string; path: string }[] }>("GET", "log")).data.map((r) => `${r.method} ${r.path}`);
const target = { project_id: "p1", activity_id: null, task_id: null, ticket_id: null };
const shown = () => liveSeconds(ops.state.primary as Entry, clock);
const SERVICE_DOWN = { path: "/api/v1/time/*", action: "status", value: 500, count: 0 };

/** The entry is finished here and on the service, both with these seconds, and nothing runs. */
async function stoppedBothSides(id: string, seconds: number): Promise<void> {
  await refreshSyncStatus(); // one more pass: nothing the service holds may undo it
  expect(native.row(id)).toMatchObject({ seconds, dirty: 0, conflict: null });
  expect(native.row(id)!.ended_at).not.toBeNull();
  expect(await serviceRow(id)).toMatchObject({ seconds });
  expect(await serviceTimers()).toEqual([]);
}

describe("tracked time survives the sync", () => {
  it("keeps the time logged before a resume, here and on the service", async () => {
    const t = noon(2025, 3, 12);
    await at(t - 1800);
    const id = (await ops.startTimer(target, "review"))!;
    await ops.statusFollowed(); // the pass that follows the write
    await at(t);
    await ops.stopTimer();
    await ops.statusFollowed();
    expect(await serviceRow(id)).toMatchObject({ seconds: 1800 });

    await ops.resumeTimer(target, "review", false, id);
    await ops.statusFollowed();
    expect(ops.state.primary!.id).toBe(id);
    expect(shown()).toBe(1800);
    // The service's running clock starts where this one does.
    expect((await serviceRow(id))!.started_at).toBe(native.row(id)!.started_at);

    await at(t + 67);
    expect(shown()).toBe(1867);
    await ops.stopTimer();
    await ops.statusFollowed();
    await stoppedBothSides(id, 1867);
  });

  it("keeps the start of a timer begun while the service failed", async () => {
    const t = noon(2025, 3, 12);
    await at(t);
    await faults(SERVICE_DOWN);
    const id = (await ops.startTimer(target))!;
    await ops.statusFollowed();
    expect(ops.state.status.offline).toBe(true);

    await at(t + 300);
    await clearFaults();
    await ops.refreshStatus();
    expect(await serviceRow(id)).toMatchObject({ ended_at: null });
    expect(shown()).toBe(300);

    await at(t + 366);
    await ops.stopTimer();
    await ops.statusFollowed();
    await stoppedBothSides(id, 366);
  });

  // Each field the create carries, changed alone: here, and as the service holds it.
  it.each([
    ["seconds", 1500, 1500],
    ["notes", "second", "second"],
    ["project_id", "p2", "p2"],
    ["activity_id", "a1", "a1"],
    ["task_id", "t1", "t1"],
    ["ticket_id", "k1", "k1"],
    ["spent_on", "2025-03-11", "2025-03-11"],
    ["billable", 0, false],
    ["parallel", 1, true],
  ] as const)("sends an edit of %s made after a create whose answer was cut", async (field, here, there) => {
    const t = noon(2025, 3, 12);
    await at(t);
    await faults({ method: "POST", path: "/api/v1/time/entries", action: "cut" });
    const first = { id: "01CUT", project_id: "p1", spent_on: formatDay(new Date(t * 1000)), seconds: 1200, notes: "first", billable: 1, parallel: 0 };
    await native.invoke("entry_save", { entry: first });
    expect((await refreshSyncStatus())!.offline).toBe(true);
    expect(await serviceRow("01CUT")).toMatchObject({ seconds: 1200, notes: "first", billable: true, parallel: false });

    await at(t + 60);
    await native.invoke("entry_save", { entry: { ...native.row("01CUT")!, [field]: here } });
    await refreshSyncStatus();
    await refreshSyncStatus();
    expect(native.row("01CUT")).toMatchObject({ [field]: here, dirty: 0, conflict: null });
    expect(await serviceRow("01CUT")).toMatchObject({ [field]: there });
  });

  it("stops on the service a timer whose start answer was cut and that was stopped here while offline", async () => {
    const t = noon(2025, 3, 12);
    await at(t);
    await faults({ method: "POST", path: "/api/v1/time/timer/start", action: "cut" });
    const id = (await ops.startTimer(target))!;
    await ops.statusFollowed();
    expect(await serviceTimers()).toHaveLength(1);

    await at(t + 60);
    await faults(SERVICE_DOWN);
    await ops.refreshStatus();
    expect(ops.state.status.offline).toBe(true);
    await at(t + 366);
    await ops.stopTimer();
    await ops.statusFollowed();
    expect(native.row(id)).toMatchObject({ seconds: 366, dirty: 1 });

    await at(t + 400);
    await clearFaults();
    await ops.refreshStatus();
    expect(ops.state.primary).toBeNull();
    await stoppedBothSides(id, 366);
  });

  it("sends an edit of a timer that runs past midnight without restarting it", async () => {
    const evening = Math.floor(new Date(2025, 2, 12, 23, 55, 0).getTime() / 1000);
    await at(evening);
    const id = (await ops.startTimer(target, "late"))!;
    await ops.statusFollowed();
    const before = (await requests()).length;

    await at(evening + 600); // 00:05 of the next day
    const running = native.row(id)!;
    await native.invoke("entry_save", { entry: { ...running, notes: "late, still", updated_at: clock } });
    const status = (await refreshSyncStatus())!;
    expect(status.conflicts).toEqual([]);
    expect(native.row(id)).toMatchObject({ notes: "late, still", dirty: 0, conflict: null, started_at: evening, ended_at: null });
    expect(await serviceRow(id)).toMatchObject({ notes: "late, still", ended_at: null });
    expect((await requests()).slice(before).filter((r) => r.endsWith("/restart"))).toEqual([]);

    // Had it been refused, sending it again would go up the same way.
    await resendEntry(native.row(id)!);
    expect((await refreshSyncStatus())!.conflicts).toEqual([]);

    await at(evening + 900);
    await ops.stopTimer();
    await ops.statusFollowed();
    await stoppedBothSides(id, 900);
  });
});

describe("tracked time and another device", () => {
  /** A 30-minute entry on the service, finished at `t`. */
  async function synced(t: number): Promise<string> {
    await at(t - 1800);
    const id = (await ops.startTimer(target, "review"))!;
    await ops.statusFollowed();
    await at(t);
    await ops.stopTimer();
    await ops.statusFollowed();
    expect(await serviceRow(id)).toMatchObject({ seconds: 1800 });
    return id;
  }
  /** Lets the other device at the service while this one cannot reach it. */
  async function whileDownHere(step: () => Promise<void>): Promise<void> {
    await clearFaults();
    await step();
    await faults(SERVICE_DOWN);
  }

  it.each(["Send it again", "Discard it"])("keeps the time tracked here on an entry deleted there, for %s", async (choice) => {
    const t = noon(2025, 3, 12);
    const id = await synced(t);
    const gone = native.row(id)!.server_id!;
    await faults(SERVICE_DOWN);
    await ops.resumeTimer(target, "review", false, id);
    await ops.statusFollowed();
    expect(ops.state.status.offline).toBe(true);
    await whileDownHere(() => otherDevice("DELETE", `/entries/${gone}`));
    await at(t + 60);
    await ops.stopTimer();
    await ops.statusFollowed();

    await clearFaults();
    await ops.refreshStatus();
    await ops.refreshStatus(); // the deletion was pulled in the pass before: nothing undoes the kept change
    expect(native.row(id)).toMatchObject({ seconds: 1860, deleted: 0, dirty: 0, server_id: null, conflict: "No such entry." });
    expect(ops.state.status.conflicts.map((e) => e.id)).toEqual([id]);
    expect(await serviceRow(id)).toBeUndefined();

    const before = (await requests()).length;
    if (choice === "Send it again") {
      await resendEntry(native.row(id)!);
      await refreshSyncStatus();
      const back = (await serviceRow(id))!;
      expect(back).toMatchObject({ seconds: 1860, notes: "review" });
      expect(back.id).not.toBe(gone);
      expect(native.row(id)).toMatchObject({ seconds: 1860, deleted: 0, dirty: 0, conflict: null, server_id: back.id });
    } else {
      await discardEntry(native.row(id)!);
      await refreshSyncStatus();
      expect(native.row(id)).toMatchObject({ deleted: 1, dirty: 0, conflict: null });
      expect((await requests()).slice(before).filter((r) => !r.startsWith("GET "))).toEqual([]);
      expect(await serviceRow(id)).toBeUndefined();
    }
    await refreshSyncStatus();
    expect((await refreshSyncStatus())!.conflicts).toEqual([]);
  });

  it("keeps an edit that still waited to go up when the deletion came", async () => {
    const t = noon(2025, 3, 12);
    const id = await synced(t);
    await native.invoke("entry_save", { entry: { ...native.row(id)!, notes: "review, and more" } });
    // Held back as the autotracker's overlap timer, the edit is still waiting when the pull comes.
    native.meta.set("setting:autotracker_overlap_id", id);
    await otherDevice("DELETE", `/entries/${native.row(id)!.server_id}`);
    await refreshSyncStatus();
    expect(native.row(id)).toMatchObject({ notes: "review, and more", seconds: 1800, deleted: 0, dirty: 0, server_id: null, conflict: "HTTP 404" });

    native.meta.set("setting:autotracker_overlap_id", "");
    await refreshSyncStatus();
    expect(await serviceRow(id)).toBeUndefined();
    await resendEntry(native.row(id)!);
    await refreshSyncStatus();
    expect(await serviceRow(id)).toMatchObject({ notes: "review, and more", seconds: 1800 });
    expect(native.row(id)).toMatchObject({ dirty: 0, conflict: null });
  });

  // Started while the service failed, or resumed then: it runs 120 s before it goes up at 135 s,
  // and the other device stops it 30 s later.
  it.each([
    ["started", 0],
    ["resumed", 1800],
  ])("keeps the minutes of a timer %s offline and stopped there", async (how, before) => {
    const t = noon(2025, 3, 12);
    let id: string;
    if (how === "resumed") {
      id = await synced(t - 15);
      await at(t);
      await faults(SERVICE_DOWN);
      await ops.resumeTimer(target, "review", false, id);
    } else {
      await at(t);
      await faults(SERVICE_DOWN);
      id = (await ops.startTimer(target, "review"))!;
    }
    await ops.statusFollowed();
    expect(ops.state.status.offline).toBe(true);

    await at(t + 135);
    await clearFaults();
    await ops.refreshStatus();
    expect(await serviceRow(id)).toMatchObject({ ended_at: null, started_at: native.row(id)!.started_at });

    await at(t + 165);
    await otherDevice("POST", "/timer/stop", { entry_id: native.row(id)!.server_id });
    await ops.refreshStatus();
    expect(ops.state.primary).toBeNull();
    await stoppedBothSides(id, before + 165);
  });

  // An entry locked there; 600 s become 1,200 s here; the update is refused. Discard takes the
  // service's copy: the one the pull passed over, or, after a restart, one read anew.
  it.each([
    ["at hand", false],
    ["read anew", true],
  ])("discards to the service's copy %s", async (_how, restarted) => {
    const t = noon(2025, 3, 12);
    await at(t);
    await native.invoke("entry_save", { entry: { id: "01LOCK", project_id: "p1", spent_on: formatDay(new Date(t * 1000)), seconds: 600, notes: "" } });
    await refreshSyncStatus();
    const serverId = native.row("01LOCK")!.server_id!;
    await svc.script("POST", "seed", { entries: [{ id: serverId, approval_state: "approved" }] });

    await at(t + 60);
    await native.invoke("entry_save", { entry: { ...native.row("01LOCK")!, seconds: 1200, updated_at: clock } });
    const refused = (await refreshSyncStatus())!;
    expect(refused.conflicts.map((e) => [e.id, e.conflict])).toEqual([["01LOCK", "This entry is locked."]]);
    if (restarted) resetServiceCopies();

    const before = (await requests()).length;
    await discardEntry(native.row("01LOCK")!);
    expect((await requests()).slice(before).filter((r) => r.startsWith("GET /api/v1/time/entries?")).length > 0).toBe(restarted);
    await runSync();
    await runSync();
    expect(native.row("01LOCK")).toMatchObject({ seconds: 600, locked: 1, dirty: 0, conflict: null, server_id: serverId });
    expect(await serviceRow("01LOCK")).toMatchObject({ seconds: 600 });
    expect((await refreshSyncStatus())!.conflicts).toEqual([]);
  });
});
