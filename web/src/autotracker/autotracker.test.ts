import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { Bubble, CurrentBlock, Entry, TrackerRule } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { trackerRule } from "../testing/rules";
import { createTimerOps } from "../timer/operations";
import { createAutotracker, readAutotrackerSettings, defaultAutotrackerSettings } from "./autotracker";

// 09:00 local time on a Monday; the scenarios speak in local wall-clock times of that day.
const DAY = "2025-03-10";
const at = (hh: number, mm: number, ss = 0) => Math.floor(new Date(2025, 2, 10, hh, mm, ss).getTime() / 1000);

const rule = (id: string, term: string, project: string, patch: Partial<TrackerRule> = {}) =>
  trackerRule(id, { term, project_id: project, ...patch });

interface Options {
  rules: TrackerRule[];
  settings?: Record<string, string>;
  signedIn?: boolean;
  start?: number;
}

async function harness(o: Options) {
  vi.setSystemTime((o.start ?? at(9, 0)) * 1000);
  const fake = new FakeNative().install();
  fake.meta.set("setting:tracker_enabled", "1");
  for (const [k, v] of Object.entries(o.settings ?? {})) fake.meta.set(`setting:${k}`, v);
  let current: CurrentBlock | null = null;
  let openApps: string[] | null = [];
  let suggestionChecks = 0;
  fake.on("tracker_rules", () => o.rules);
  fake.on("activity_current", () => current);
  fake.on("activity_open_apps", () => openApps);
  let n = 0;
  const ops = createTimerOps({
    newId: () => `E${String(++n).padStart(3, "0")}`,
    commands: { refreshSyncStatus: async () => ({ offline: false, pending: 0, conflicts: [] }) },
  });
  const signedIn = { value: o.signedIn ?? true };
  const tracker = createAutotracker(ops, {
    signedIn: () => signedIn.value,
    projectLabel: (id) => (id === "PA" ? "Alpha" : ""),
    checkSuggestions: () => suggestionChecks++,
  });
  await ops.load();
  await tracker.loadSettings();

  async function settle() {
    for (;;) {
      const q = tracker.whenIdle();
      await q;
      await Promise.resolve();
      if (q === tracker.whenIdle()) return;
    }
  }
  return {
    fake,
    ops,
    tracker,
    signedIn,
    suggestionChecks: () => suggestionChecks,
    setOpenApps: (apps: string[] | null) => (openApps = apps),
    /** The block in front changes at the current time. */
    async front(app: string, title = "") {
      current = { appKey: app.toLowerCase(), app, title, url: "", startedAt: Math.floor(Date.now() / 1000) };
      tracker.onActivityBlock(current);
      await settle();
    },
    /** The clock moves to a wall-clock time, firing what falls due on the way. */
    async until(t: number) {
      await vi.advanceTimersByTimeAsync(t * 1000 - Date.now());
      await settle();
    },
    running: () =>
      [...fake.entries.values()]
        .filter((r) => r.started_at !== null && r.ended_at === null && r.deleted === 0)
        .sort((x, y) => x.id.localeCompare(y.id)),
    byProject: (p: string) => [...fake.entries.values()].filter((r) => r.project_id === p && r.deleted === 0),
    bubbles: () => fake.calls.filter((c) => c.cmd === "notify").map((c) => c.args.bubble as Bubble),
    /** A timer the person started themselves. */
    async personStarts(project: string) {
      return ops.startTimer({ project_id: project, activity_id: null, task_id: null, ticket_id: null });
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
});
afterEach(() => {
  vi.useRealTimers();
  setBridge(null);
});

describe("reading the settings", () => {
  it.each([
    [{ tracker_grace_seconds: "" }, { graceSeconds: 600 }],
    [{ tracker_grace_seconds: "abc" }, { graceSeconds: 0 }],
    [{ tracker_grace_seconds: "0" }, { graceSeconds: 0 }],
    [{ tracker_min_seconds: "x" }, { minSeconds: 0 }],
    [{ tracker_min_seconds: "30" }, { minSeconds: 30 }],
    [{ tracker_enabled: "true" }, { enabled: false }],
    [{ account_parallel_timers: "1" }, { parallelAllowed: false }],
    [{ account_parallel_timers: "1", multiple_timers: "1" }, { parallelAllowed: true }],
  ])("%j reads as %j", async (stored, expected) => {
    const map = new Map(Object.entries(stored));
    expect(await readAutotrackerSettings(async (k) => map.get(k) ?? null, defaultAutotrackerSettings())).toMatchObject(expected);
  });

  it("keeps the old value when a read fails", async () => {
    const old = { ...defaultAutotrackerSettings(), enabled: true, graceSeconds: 42 };
    expect(await readAutotrackerSettings(async () => Promise.reject("busy"), old)).toEqual(old);
  });
});

describe("autotracker", () => {
  it("does nothing while signed out or disabled, but a block still cancels a pending re-check", async () => {
    const h = await harness({ rules: [rule("R1", "slack", "PA")], settings: { tracker_min_seconds: "30" } });
    await h.front("Slack");
    h.signedIn.value = false;
    await h.until(at(9, 0, 10));
    await h.front("Slack");
    h.signedIn.value = true;
    await h.until(at(9, 5));
    expect(h.running()).toEqual([]);
    expect(h.fake.count("activity_current")).toBe(0);
  });

  it("with a minimum of 30 seconds acts only when the application is still in front after the wait", async () => {
    const h = await harness({ rules: [rule("R1", "slack", "PA")], settings: { tracker_min_seconds: "30" } });
    await h.front("Slack");
    await h.until(at(9, 0, 10));
    await h.front("Code");
    await h.until(at(9, 1));
    expect(h.running()).toEqual([]);

    await h.front("Slack");
    await h.until(at(9, 1, 30));
    expect(h.running().map((r) => [r.project_id, r.started_at])).toEqual([["PA", at(9, 1, 30)]]);
    expect(h.ops.state.autotracker.runningId).toBe(h.running()[0].id);
  });

  it("leaves the person's own timer alone for a rule that may not interrupt it", async () => {
    const h = await harness({ rules: [rule("R1", "slack", "PA"), rule("R2", "mail", "PB", { auto_start: 0 })] });
    const own = await h.personStarts("PX");
    await h.front("Slack");
    await h.front("Mail");
    expect(h.running().map((r) => r.id)).toEqual([own]);
    expect(h.bubbles()).toEqual([]);
  });

  it("lets a when-running rule take over from the person's timer, resuming today's entry", async () => {
    const h = await harness({ rules: [rule("R1", "slack", "PA", { when_running: 1 })] });
    h.fake.put({ id: "E900", project_id: "PA", spent_on: DAY, started_at: at(8, 0), ended_at: at(8, 30), seconds: 1800 });
    const own = await h.personStarts("PX");
    await h.until(at(9, 10));
    await h.front("Slack");
    expect(h.fake.row(own!)).toMatchObject({ ended_at: at(9, 10), seconds: 600 });
    expect(h.running().map((r) => [r.id, r.started_at])).toEqual([["E900", at(9, 10) - 1800]]);
    expect(h.ops.state.autotracker.runningId).toBe("E900");
  });

  it("treats a pulled primary timer with the service's user id as the person's own", async () => {
    const h = await harness({ rules: [rule("R1", "slack", "PA")] });
    h.fake.put({ id: "PULLED", user_id: "42", project_id: "PX", spent_on: DAY, started_at: at(8, 0), ended_at: null });
    await h.ops.reloadTimers();
    await h.front("Slack");
    expect(h.running().map((r) => r.id)).toEqual(["PULLED"]);
  });

  describe("overlaps", () => {
    const rules = [rule("R1", "slack", "PA"), rule("R2", "mail", "PB"), rule("R3", "zoom", "PC", { when_running: 1 })];

    async function overlapAtTen() {
      const h = await harness({ rules });
      await h.front("Slack");
      await h.until(at(10, 0));
      await h.front("Mail");
      const main = h.byProject("PA")[0];
      const overlap = h.byProject("PB")[0];
      expect(overlap).toMatchObject({ started_at: at(10, 0), parallel: 1 });
      expect(h.ops.state.autotracker).toMatchObject({ runningId: main.id, overlapId: overlap.id, overlapAt: at(10, 0) });
      return { h, main, overlap };
    }

    it("ends the overlap when the first rule matches again and takes its seconds off the main timer", async () => {
      const { h, main, overlap } = await overlapAtTen();
      await h.until(at(10, 5));
      await h.front("Slack");
      expect(h.fake.row(overlap.id)).toMatchObject({ ended_at: at(10, 5), seconds: 300 });
      expect(h.fake.row(main.id)).toMatchObject({ started_at: at(9, 5), ended_at: null, seconds: 3600 });
      expect(h.ops.state.autotracker).toMatchObject({ runningId: main.id, overlapId: null, overlapAt: null });
      // The grace was cancelled: nothing stops later.
      await h.until(at(11, 0));
      expect(h.running().map((r) => r.id)).toEqual([main.id]);
    });

    it("hands over to the overlap timer when the person stays past the grace", async () => {
      const { h, main, overlap } = await overlapAtTen();
      await h.until(at(10, 9, 59));
      expect(h.fake.row(main.id)?.ended_at).toBeNull();
      await h.until(at(10, 10));
      expect(h.fake.row(main.id)).toMatchObject({ ended_at: at(10, 0), seconds: 3600 });
      expect(h.fake.row(overlap.id)).toMatchObject({ ended_at: null, parallel: 0 });
      expect(h.ops.state.autotracker).toMatchObject({ runningId: overlap.id, overlapId: null });
      expect(h.ops.state.primary?.id).toBe(overlap.id);
    });

    it("ends both for a when-running rule: the overlap now, the main timer where the overlap began", async () => {
      const { h, main, overlap } = await overlapAtTen();
      await h.until(at(10, 5));
      await h.front("Zoom");
      expect(h.fake.row(overlap.id)).toMatchObject({ ended_at: at(10, 5), seconds: 300 });
      expect(h.fake.row(main.id)).toMatchObject({ ended_at: at(10, 0), seconds: 3600 });
      const zoom = h.byProject("PC")[0];
      expect(zoom).toMatchObject({ started_at: at(10, 5), ended_at: null, parallel: 0 });
      expect(h.ops.state.autotracker).toMatchObject({ runningId: zoom.id, overlapId: null });
    });
  });

  describe("stopping for lack of a match", () => {
    it("keeps the timer while its application is open, then stops it a grace after the first block past its closing", async () => {
      const h = await harness({ rules: [rule("R1", "slack", "PA")], settings: { tracker_stop_no_match: "1" } });
      h.setOpenApps(["Slack", "Code"]);
      await h.front("Slack");
      await h.until(at(9, 10));
      await h.front("Code");
      await h.until(at(9, 30));
      await h.front("Firefox");
      expect(h.running()).toHaveLength(1);

      h.setOpenApps(["Code"]);
      await h.until(at(9, 40));
      await h.front("Code", "other.ts");
      await h.until(at(9, 49, 59));
      expect(h.running()).toHaveLength(1);
      await h.until(at(9, 50));
      expect(h.running()).toEqual([]);
      expect(h.byProject("PA")[0]).toMatchObject({ ended_at: at(9, 50), seconds: 3000 });
    });

    it("leaves the grace armed when the open applications cannot be read", async () => {
      const h = await harness({ rules: [rule("R1", "slack", "PA")], settings: { tracker_stop_no_match: "1", tracker_grace_seconds: "60" } });
      h.setOpenApps(null);
      await h.front("Slack");
      await h.front("Code");
      await h.until(at(9, 1));
      expect(h.running()).toEqual([]);
    });

    it.each([
      ["off", {}, 1],
      ["on with a grace of 0", { tracker_stop_no_match: "1", tracker_grace_seconds: "0" }, 0],
      ["on with a grace that is no number", { tracker_stop_no_match: "1", tracker_grace_seconds: "soon" }, 0],
    ])("with the stop %s", async (_name, settings, running) => {
      const h = await harness({ rules: [rule("R1", "slack", "PA")], settings });
      await h.front("Slack");
      await h.until(at(9, 30));
      await h.front("Code");
      await h.until(at(9, 30));
      await h.until(at(12, 0));
      expect(h.running()).toHaveLength(running);
      expect(h.suggestionChecks()).toBe(1);
    });
  });

  // Waits longer than the script timer's range (2,147,483,647 ms, about 24.8 days) still wait.
  describe("a stored wait of 2,200,000 seconds", () => {
    const LONG = 2_200_000;

    it("acts on the minimum only once it has passed", async () => {
      const h = await harness({ rules: [rule("R1", "slack", "PA")], settings: { tracker_min_seconds: String(LONG) } });
      await h.front("Slack");
      await h.until(at(9, 0, 1));
      await h.until(at(9, 0) + LONG - 1);
      expect(h.fake.count("activity_current")).toBe(0);
      expect(h.running()).toEqual([]);
      await h.until(at(9, 0) + LONG);
      expect(h.running().map((r) => [r.project_id, r.started_at])).toEqual([["PA", at(9, 0) + LONG]]);
    });

    it("stops for lack of a match only once the grace has passed", async () => {
      const h = await harness({
        rules: [rule("R1", "slack", "PA")],
        settings: { tracker_stop_no_match: "1", tracker_grace_seconds: String(LONG) },
      });
      await h.front("Slack");
      await h.front("Code");
      await h.until(at(9, 0, 1));
      await h.until(at(9, 0) + LONG - 1);
      expect(h.running()).toHaveLength(1);
      await h.until(at(9, 0) + LONG);
      expect(h.running()).toEqual([]);
      expect(h.byProject("PA")[0]).toMatchObject({ ended_at: at(9, 0) + LONG, seconds: LONG });
    });
  });

  it("runs the first rule of each other matching project as a parallel timer and stops it when it no longer matches", async () => {
    const h = await harness({
      rules: [
        rule("R1", "firefox", "PA", { position: 0 }),
        rule("R2", "docs", "PA", { position: 1, description: "other notes" }),
        rule("R3", "wiki", "PB", { position: 2 }),
      ],
      settings: { tracker_parallel: "1", account_parallel_timers: "1", multiple_timers: "1" },
    });
    h.fake.put({ id: "E800", project_id: "PB", spent_on: DAY, started_at: at(8, 0), ended_at: at(8, 10), seconds: 600, parallel: 1 });
    // An earlier stretch of B today was resumed rather than doubled.
    await h.front("Firefox", "wiki docs");
    expect(h.running().map((r) => [r.id, r.project_id, r.parallel])).toEqual([
      ["E001", "PA", 0],
      ["E800", "PB", 1],
    ]);
    expect(h.ops.state.autotracker).toMatchObject({ runningId: "E001", parallelIds: ["E800"] });

    await h.until(at(9, 20));
    await h.front("Firefox", "start page");
    expect(h.running().map((r) => r.id)).toEqual(["E001"]);
    expect(h.fake.row("E800")).toMatchObject({ ended_at: at(9, 20), seconds: 600 + 1200 });
    expect(h.ops.state.autotracker.parallelIds).toEqual([]);

    // A second stretch for B merges into the day's first entry of the same timer.
    h.fake.entries.get("E800")!.locked = 1;
    await h.front("Firefox", "wiki");
    await h.until(at(9, 30));
    h.fake.entries.get("E800")!.locked = 0;
    await h.front("Firefox");
    expect(h.byProject("PB").map((r) => [r.id, r.seconds])).toEqual([["E800", 1800 + 600]]);
  });

  describe("offers", () => {
    const rules = [rule("R1", "slack", "PA", { auto_start: 0 }), rule("R2", "code", "PB", { auto_start: 0 })];

    it("offers a rule as a bubble and starts it on Start", async () => {
      const h = await harness({ rules, settings: { account_parallel_timers: "1", multiple_timers: "1", tracker_parallel: "1" } });
      await h.front("Slack");
      expect(h.bubbles()).toEqual([
        {
          kind: "autostart",
          title: "Start tracking Alpha?",
          body: "Matched your “slack” tracking rule.",
          actions: [
            { id: "ignore", label: "Ignore", primary: false, target: null },
            { id: "start", label: "Start", primary: true, target: null },
          ],
          fadeMs: null,
        },
      ]);
      h.tracker.acceptOffer();
      await h.until(at(9, 0));
      expect(h.running().map((r) => r.project_id)).toEqual(["PA"]);
      expect(h.tracker.pendingOffer).toBeNull();
    });

    it("does not repeat a refused offer while its rule keeps matching within 900 seconds", async () => {
      const h = await harness({ rules });
      await h.front("Slack");
      h.tracker.refuseOffer();
      for (const t of [at(9, 10), at(9, 24)]) {
        await h.until(t);
        await h.front("Slack");
      }
      expect(h.bubbles()).toHaveLength(1);
      await h.until(at(9, 40));
      await h.front("Slack");
      expect(h.bubbles()).toHaveLength(2);
    });

    it("does nothing on Start once the application was left", async () => {
      const h = await harness({ rules });
      await h.front("Slack");
      await h.front("Firefox");
      h.tracker.acceptOffer();
      await h.until(at(9, 1));
      expect(h.running()).toEqual([]);
    });

    it("pushes a pending offer again when the labels are read again", async () => {
      const h = await harness({ rules });
      await h.front("Code");
      h.tracker.labelsChanged();
      expect(h.bubbles().map((b) => b.title)).toEqual(["Start tracking PB?", "Start tracking PB?"]);
    });
  });

  it("keeps the queue going after a failed save", async () => {
    const h = await harness({ rules: [rule("R1", "slack", "PA"), rule("R2", "code", "PB", { when_running: 1 })] });
    h.fake.fail("entry_save", "disk full");
    await h.front("Slack");
    expect(h.ops.state.error).toBe("disk full");
    await h.front("Code");
    expect(h.running().map((r: Entry) => r.project_id)).toEqual(["PB"]);
  });
});
