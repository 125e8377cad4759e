import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { Entry } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { formatHours } from "../time/days";
import { createTimerOps, liveSeconds, rollOverDay, SECOND_PRIMARY, type TimerDeps } from "./operations";

// Local noon of 2025-03-10 in whatever zone the test runs: only differences matter.
const T0 = Math.floor(new Date(2025, 2, 10, 12, 0, 0).getTime() / 1000);
const DAY = "2025-03-10";
const A = { project_id: "PA", activity_id: "A1", task_id: null, ticket_id: null };
const B = { project_id: "PB", activity_id: null, task_id: null, ticket_id: null };

let fake: FakeNative;
let clock: { s: number };

function setup(extra: TimerDeps = {}) {
  let n = 0;
  clock = { s: T0 };
  const ops = createTimerOps({
    nowMs: () => clock.s * 1000,
    newId: () => `E${String(++n).padStart(3, "0")}`,
    commands: { refreshSyncStatus: async () => ({ offline: false, pending: 0, conflicts: [] }) },
    ...extra,
  });
  return ops;
}

const finished = (id: string, patch: Partial<Entry> = {}): Entry => ({
  id,
  ...A,
  spent_on: DAY,
  notes: "",
  started_at: T0 - 7200,
  ended_at: T0 - 3600,
  seconds: 3600,
  ...patch,
});

function allowParallel() {
  fake.meta.set("setting:account_parallel_timers", "1");
  fake.meta.set("setting:multiple_timers", "1");
}

beforeEach(() => {
  fake = new FakeNative().install();
});
afterEach(() => setBridge(null));

describe("startTimer", () => {
  it("starts nothing without a project, and a primary timer of today otherwise", async () => {
    const ops = setup();
    expect(await ops.startTimer({ ...A, project_id: null })).toBeNull();
    expect(fake.count("entry_save")).toBe(0);

    const id = await ops.startTimer(A, "Review");
    expect(fake.row(id!)).toMatchObject({ ...A, spent_on: DAY, started_at: T0, ended_at: null, parallel: 0, notes: "Review" });
    expect(ops.state.primary?.id).toBe(id);
    expect(ops.state.startTemplate).toEqual(A);
  });

  it("shows the store's refusal of a second primary and re-reads what runs", async () => {
    const ops = setup();
    fake.put(finished("OLD", { started_at: T0 - 60, ended_at: null, seconds: 0 }));
    expect(await ops.startTimer(B)).toBeNull();
    expect(ops.state.error).toBe(SECOND_PRIMARY);
    expect(ops.state.primary?.id).toBe("OLD");

    // Any other failure of the save is shown as its text.
    fake.entries.clear();
    fake.fail("entry_save", "disk full");
    expect(await ops.startTimer(B)).toBeNull();
    expect(ops.state.error).toBe("disk full");
    expect(await ops.startTimer(B)).not.toBeNull();
    expect(ops.state.error).toBeNull();
  });

  it("refuses a second primary beside a pulled one that carries the service's user id", async () => {
    const ops = setup();
    fake.put(finished("PULLED", { user_id: "42", started_at: T0 - 60, ended_at: null, seconds: 0 }));
    expect(await ops.startTimer(B)).toBeNull();
    expect(await ops.resumeTimer(A)).toBeNull();
    expect([...fake.entries.keys()]).toEqual(["PULLED"]);
    expect(ops.state.primary?.id).toBe("PULLED");
  });

  it("runs parallel timers beside the primary only when both settings allow it", async () => {
    const ops = setup();
    await ops.startTimer(A);
    expect(await ops.startsParallel()).toBe(false);
    allowParallel();
    expect(await ops.startsParallel()).toBe(true);
    const second = await ops.startTimer(B);
    expect(fake.row(second!)?.parallel).toBe(1);
    const third = await ops.startTimer({ ...B, project_id: "PC" }, "", true);
    const running = await ops.runningTimers();
    expect(running.primary?.project_id).toBe("PA");
    expect(running.parallel.map((e) => e.id)).toEqual([second, third]);

    await ops.stopTimer(undefined, fake.row(second!));
    expect(ops.state.parallel.map((e) => e.id)).toEqual([third]);
    expect(ops.state.primary?.project_id).toBe("PA");
  });

  it("falls back to the window's own timers when the running read fails", async () => {
    const ops = setup();
    await ops.startTimer(A);
    fake.fail("entries_running", "busy");
    expect((await ops.runningTimers()).primary?.project_id).toBe("PA");
  });
});

describe("resumeTimer", () => {
  it("resumes today's entry of the same timer with a back-dated start", async () => {
    const ops = setup();
    fake.put(finished("E900", { seconds: 5400 }));
    const id = await ops.resumeTimer(A, "");
    expect(id).toBe("E900");
    const row = fake.row("E900")!;
    expect(row).toMatchObject({ started_at: T0 - 5400, ended_at: null, seconds: 5400, parallel: 0, updated_at: T0 });
    expect(formatHours(liveSeconds(row, T0))).toBe("1.50");
    // The idle prompt measures from when it really began running, not from the back-dated start.
    expect(ops.runningSince(row)).toBe(T0);
  });

  it.each([
    [false, "E902", 0],
    [true, "E901", 1],
  ])("with parallel %s resumes the oldest allowed entry (%s)", async (parallel, expected, flag) => {
    const ops = setup();
    fake.put(finished("E901", { parallel: 1 }));
    fake.put(finished("E902"));
    const id = await ops.resumeTimer(A, "", parallel);
    expect(id).toBe(expected);
    expect(fake.row(id!)?.parallel).toBe(flag);
  });

  it("starts a new entry when only parallel, locked, conflicted or other-day entries match", async () => {
    const ops = setup();
    fake.put(finished("E901", { parallel: 1 }));
    fake.put(finished("E902", { locked: 1 }));
    fake.put(finished("E903", { spent_on: "2025-03-09" }));
    fake.put(finished("E904", { notes: "other" }));
    const id = await ops.resumeTimer(A, "", false);
    expect(id).toBe("E001");
    expect(fake.row("E001")).toMatchObject({ started_at: T0, seconds: 0, parallel: 0 });
  });

  it("turns a given manual entry of today into a running timer and keeps a parallel one parallel", async () => {
    const ops = setup();
    fake.put({ id: "M1", ...B, spent_on: DAY, seconds: 900, notes: "typed" });
    expect(await ops.resumeTimer(B, "typed", false, "M1")).toBe("M1");
    expect(fake.row("M1")).toMatchObject({ started_at: T0 - 900, ended_at: null, parallel: 0 });

    fake.put(finished("P1", { parallel: 1 }));
    expect(await ops.resumeTimer(A, "", false, "P1")).toBe("P1");
    expect(fake.row("P1")?.parallel).toBe(1);
    expect(ops.state.parallel.map((e) => e.id)).toEqual(["P1"]);
  });
});

describe("stopTimer", () => {
  it("never ends before the start, and a timer over midnight keeps its day", async () => {
    const ops = setup();
    const id = await ops.startTimer(A);
    await ops.stopTimer(T0 - 100);
    expect(fake.row(id!)).toMatchObject({ ended_at: T0, seconds: 0, dirty: 1 });
    expect(ops.state.primary).toBeNull();
    expect(ops.state.lastEnded?.id).toBe(id);
    expect(ops.state.startTemplate).toEqual(A);

    fake.put(finished("Y", { spent_on: "2025-03-09", started_at: T0 - 86_400, ended_at: null, seconds: 0 }));
    await ops.reloadTimers();
    await ops.stopTimer();
    expect(fake.row("Y")).toMatchObject({ spent_on: "2025-03-09", seconds: 86_400, ended_at: T0 });
  });

  it("shows a failed stop and keeps the timer running", async () => {
    const ops = setup();
    await ops.startTimer(A);
    fake.fail("entry_save", "locked");
    await ops.stopTimer();
    expect(ops.state.error).toBe("locked");
    expect(ops.state.primary).not.toBeNull();
  });

  it("ends the autotracker's main timer at the overlap's start and hands over to the overlap timer", async () => {
    for (const allowed of [false, true]) {
      fake = new FakeNative().install();
      if (allowed) allowParallel();
      const ops = setup();
      const main = await ops.startTimer(A, "", false);
      await ops.setRunningId(main);
      clock.s += 600;
      const overlap = await ops.startTimer(B, "", true);
      await ops.setOverlap(overlap, clock.s);
      clock.s += 300;
      await ops.stopTimer();

      expect(fake.row(main!)).toMatchObject({ ended_at: T0 + 600, seconds: 600 });
      expect(fake.row(overlap!)).toMatchObject({ ended_at: null, parallel: allowed ? 1 : 0 });
      expect(ops.state.autotracker).toEqual({ runningId: overlap, parallelIds: [], overlapId: null, overlapAt: null });
      expect(fake.meta.get("setting:autotracker_running_id")).toBe(overlap);
      expect(fake.meta.get("setting:autotracker_overlap_id")).toBe("");
      if (!allowed) expect(ops.state.primary?.id).toBe(overlap);
    }
  });

  it("writes the overlap's time before its id and reads the four values back at load", async () => {
    const ops = setup();
    const writes: string[] = [];
    fake.before = (cmd, a) => {
      if (cmd === "setting_set") writes.push(a.key as string);
    };
    await ops.setOverlap("X", 123);
    expect(writes).toEqual(["autotracker_overlap_at", "autotracker_overlap_id"]);
    fake.meta.set("setting:autotracker_parallel_ids", ",P1,,P2");
    fake.meta.set("setting:autotracker_running_id", "");
    const again = setup();
    await again.load();
    expect(again.state.autotracker).toEqual({ runningId: null, parallelIds: ["P1", "P2"], overlapId: "X", overlapAt: 123 });
    fake.meta.set("setting:autotracker_overlap_at", "zero");
    await again.load();
    expect(again.state.autotracker.overlapAt).toBeNull();
  });
});

describe("mergeStoppedTimer", () => {
  async function autotrackedTimer() {
    const ops = setup();
    fake.put(finished("E800", { seconds: 1000 }));
    fake.put(finished("E801", { seconds: 50 }));
    // Started fresh rather than resumed, as the autotracker does for a second stretch of the day.
    const id = await ops.startTimer(A, "", false);
    await ops.setRunningId(id);
    clock.s += 600;
    return { ops, id: id! };
  }

  it("adds an autotracked timer to the day's oldest entry of the same timer", async () => {
    const { ops, id } = await autotrackedTimer();
    await ops.stopTimer();
    expect(fake.row("E800")).toMatchObject({ seconds: 1600, started_at: T0 - 7200, ended_at: T0 - 3600, updated_at: T0 + 600 });
    expect(fake.row(id)).toMatchObject({ deleted: 1, seconds: 600 });
    expect(fake.row("E801")?.seconds).toBe(50);
    expect(ops.state.lastEnded?.id).toBe("E800");
  });

  it("never merges a timer the person started", async () => {
    const ops = setup();
    fake.put(finished("E800", { seconds: 1000 }));
    const id = await ops.startTimer(A, "", false);
    clock.s += 600;
    await ops.stopTimer();
    expect(fake.row("E800")?.seconds).toBe(1000);
    expect(fake.row(id!)).toMatchObject({ deleted: 0, seconds: 600 });
  });

  it.each([
    ["the sum", 1],
    ["the delete", 2],
  ])("leaves no double count when %s cannot be saved", async (_what, failing) => {
    const { ops, id } = await autotrackedTimer();
    let saves = 0;
    fake.before = (cmd) => {
      // The stop itself is save 0.
      if (cmd === "entry_save" && saves++ === failing) throw "disk I/O error";
    };
    await ops.stopTimer();
    expect(ops.state.error).toBe("disk I/O error");
    const counted = [...fake.entries.values()].filter((r) => r.deleted === 0).reduce((s, r) => s + r.seconds, 0);
    expect(counted).toBe(1000 + 50 + 600);
    expect(fake.row(id)).toMatchObject({ ended_at: T0 + 600, seconds: 600 });
  });
});

describe("status and reloads", () => {
  it("turns to the signed-out view when a status refresh finds nobody signed in", async () => {
    let signedOut = 0;
    const ops = setup({
      onSignedOut: () => signedOut++,
      commands: { refreshSyncStatus: async () => null },
    });
    await ops.refreshStatus();
    expect(signedOut).toBe(1);
    expect(fake.emitted.map((e) => e.event)).toEqual(["session-changed"]);
  });

  it("keeps the last ended entry when its read fails and bumps the reload counter", async () => {
    const ops = setup();
    await ops.startTimer(A);
    await ops.stopTimer();
    // Each write reloads once itself and once more after the status refresh that follows it.
    await vi.waitFor(() => expect(ops.state.reloadCount).toBe(4));
    const before = ops.state.reloadCount;
    fake.fail("entry_last_ended", "busy");
    await ops.reloadTimers();
    expect(ops.state.lastEnded?.project_id).toBe("PA");
    expect(ops.state.reloadCount).toBe(before + 1);
  });
});

describe("days across a daylight-saving change", () => {
  const originalTz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = originalTz;
  });

  it("a timer over the night of the change keeps its day and the real elapsed seconds; the day rolls over", async () => {
    process.env.TZ = "Europe/Berlin";
    const ops = setup();
    clock.s = Math.floor(new Date(2025, 2, 29, 23, 30).getTime() / 1000);
    const id = await ops.startTimer(A);
    expect(fake.row(id!)?.spent_on).toBe("2025-03-29");
    const view = { today: ops.today(), selected: ops.today(), anchor: ops.today() };
    const past = { ...view, selected: "2025-03-27" };

    // 09:00 summer time is 9.5 wall-clock hours later but only 8.5 hours of real time.
    clock.s = Math.floor(new Date(2025, 2, 30, 9, 0).getTime() / 1000);
    await ops.stopTimer();
    expect(fake.row(id!)).toMatchObject({ spent_on: "2025-03-29", seconds: 8.5 * 3600 });

    expect(rollOverDay(view, ops.today())).toEqual({ today: "2025-03-30", selected: "2025-03-30", anchor: "2025-03-30" });
    expect(rollOverDay(past, ops.today())).toEqual({ today: "2025-03-30", selected: "2025-03-27", anchor: "2025-03-30" });
    expect(rollOverDay(view, "2025-03-29")).toBe(view);
  });
});
