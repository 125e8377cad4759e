import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { ActivityRow, Bubble } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { createTimerOps } from "../timer/operations";
import { createAutomation } from "./automation";
import { createIdleWatch, idleThresholdSeconds } from "./idle";
import { createReminderLoop, parseTimeOfDay, parseWeekdays, reminderDue } from "./reminder";
import { createSuggestionCheck } from "./suggestCheck";

// 2025-03-10 is a Monday; 2025-03-15 a Saturday.
const at = (hh: number, mm: number, day = 10) => Math.floor(new Date(2025, 2, day, hh, mm).getTime() / 1000);
const A = { project_id: "PA", activity_id: "A1", task_id: null, ticket_id: null };

let fake: FakeNative;
const bubbles = () => fake.calls.filter((c) => c.cmd === "notify").map((c) => c.args.bubble as Bubble);

function newOps() {
  let n = 0;
  return createTimerOps({
    newId: () => `E${String(++n).padStart(3, "0")}`,
    commands: { refreshSyncStatus: async () => ({ offline: false, pending: 0, conflicts: [] }) },
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(at(8, 0) * 1000);
  fake = new FakeNative().install();
});
afterEach(() => {
  vi.useRealTimers();
  setBridge(null);
});

describe("reminder", () => {
  it.each([
    ["9:05", 545],
    [" 09:05 ", 545],
    ["23:59", 1439],
    ["24:00", null],
    ["9:5", null],
    ["9:60", null],
    ["", null],
  ])("parseTimeOfDay(%j) is %s", (text, minutes) => expect(parseTimeOfDay(text)).toBe(minutes));

  it.each([
    ["1,2,3,4,5", [1, 2, 3, 4, 5]],
    [" 0 , 6 ", [0, 6]],
    ["8,x", null],
    ["", null],
  ])("parseWeekdays(%j) is %j", (text, days) => expect(parseWeekdays(text)).toEqual(days));

  const once = { at: "9:00", until: "", every: "", days: "" };
  it.each([
    ["before the window", once, at(8, 59), null, false, false],
    ["at its start", once, at(9, 0), null, false, true],
    ["while a primary timer runs", once, at(9, 0), null, true, false],
    ["again the same window", once, at(10, 30), at(9, 0), false, false],
    ["once the window has closed", once, at(11, 0), null, false, false],
    ["across midnight", { ...once, at: "22:00", until: "01:00" }, at(23, 0), null, false, false],
    ["every 30 minutes, 29 after", { ...once, until: "17:00", every: "30" }, at(9, 29), at(9, 0), false, false],
    ["every 30 minutes, 30 after", { ...once, until: "17:00", every: "30" }, at(9, 30), at(9, 0), false, true],
    ["on a Saturday of weekdays only", { ...once, days: "1,2,3,4,5" }, at(9, 0, 15), null, false, false],
    ["on a Monday of weekdays only", { ...once, days: "1,2,3,4,5" }, at(9, 0), null, false, true],
    ["with an unreadable day list", { ...once, days: "8,x" }, at(9, 0, 15), null, false, true],
  ])("is due %s: %s", (_name, settings, now, last, running, due) => {
    expect(reminderDue(now, settings, last, running)).toBe(due);
  });

  it("reminds every 30 minutes once the person's timer stopped, and not before", async () => {
    fake.meta.set("setting:remind_at", "9:00");
    fake.meta.set("setting:remind_until", "17:00");
    fake.meta.set("setting:remind_every", "30");
    vi.setSystemTime(at(9, 0) * 1000);
    const ops = newOps();
    await ops.startTimer(A);
    const loop = createReminderLoop();
    await loop.loadSettings();
    await vi.advanceTimersByTimeAsync((at(10, 10) - at(9, 0)) * 1000);
    expect(bubbles()).toEqual([]);
    await ops.stopTimer();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bubbles().map((b) => b.kind)).toEqual(["reminder"]);
    expect(fake.meta.get("setting:remind_last")).toBe(String(at(10, 11)));
    await vi.advanceTimersByTimeAsync(29 * 60_000);
    expect(bubbles()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bubbles()).toHaveLength(2);
    expect(bubbles()[0]).toEqual({
      kind: "reminder",
      title: "No timer is running",
      body: "Start one to track what you are working on.",
      actions: [{ id: "start", label: "Start a timer", primary: true, target: "timer" }],
      fadeMs: 10_000,
    });
    loop.dispose();
  });

  it("runs no loop for an unreadable start, and restarts only when a setting reads differently", async () => {
    fake.meta.set("setting:remind_at", "24:00");
    const loop = createReminderLoop();
    await loop.loadSettings();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(fake.count("entry_running")).toBe(0);
    fake.meta.set("setting:remind_at", "7:00");
    await loop.loadSettings();
    await loop.loadSettings();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.count("entry_running")).toBe(1);
    loop.dispose();
  });
});

describe("idle prompt", () => {
  it.each([
    ["0.5", 60],
    ["abc", 600],
    ["", 600],
    ["0", 600],
    ["15", 900],
  ])("idle_minutes %j is a threshold of %i seconds", (text, seconds) => expect(idleThresholdSeconds(text)).toBe(seconds));

  async function idleSetup(idleFor: () => number | null) {
    fake.on("idle_seconds", () => idleFor());
    const ops = newOps();
    const idle = createIdleWatch(ops);
    ops.subscribe(() => idle.primaryChanged());
    ops.onTimerStarted(() => idle.clearKept());
    await idle.loadSettings();
    return { ops, idle };
  }

  it("measures from the timer's start when the idleness began earlier, and keeps the text current", async () => {
    let idleFor = 0;
    const { ops, idle } = await idleSetup(() => idleFor);
    vi.setSystemTime(at(9, 0) * 1000);
    await ops.startTimer(A);
    idleFor = 15 * 60;
    vi.setSystemTime(at(9, 5) * 1000);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(idle.prompt).toEqual({ since: at(9, 0) });
    expect(bubbles().map((b) => b.body)).toEqual(["You have been idle for 5 minutes."]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bubbles().map((b) => b.body)).toEqual(["You have been idle for 5 minutes.", "You have been idle for 6 minutes."]);
    expect(bubbles()[0].actions.map((a) => [a.id, a.label, a.primary])).toEqual([
      ["keep", "Keep the time", false],
      ["discard", "Discard it", false],
      ["resume", "Discard & resume", false],
      ["separate", "Log it separately", true],
    ]);
    idle.dispose();
  });

  it("after Keep asks again only once the person was active, and stops asking where idleness is unknown", async () => {
    let idleFor: number | null = 700;
    const { ops, idle } = await idleSetup(() => idleFor);
    await ops.startTimer(A);
    await vi.advanceTimersByTimeAsync(0);
    expect(idle.prompt).not.toBeNull();
    await idle.answer("keep");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(idle.prompt).toBeNull();
    idleFor = 5;
    await vi.advanceTimersByTimeAsync(20_000);
    idleFor = 700;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(idle.prompt).not.toBeNull();

    await idle.answer(null);
    idleFor = null;
    await vi.advanceTimersByTimeAsync(20_000);
    const polls = fake.count("idle_seconds");
    await vi.advanceTimersByTimeAsync(100_000);
    expect(fake.count("idle_seconds")).toBe(polls);
    expect(idle.available).toBe(false);
    idle.dispose();
  });

  it("discards the idle time, never before a resume, and Discard & resume starts the same target afresh", async () => {
    let idleFor = 0;
    const { ops, idle } = await idleSetup(() => idleFor);
    // 7,200 seconds logged earlier; resumed at 14:00, so its start reads 12:00.
    fake.put({ id: "E900", ...A, spent_on: "2025-03-10", started_at: at(9, 0), ended_at: at(11, 0), seconds: 7200, notes: "n" });
    vi.setSystemTime(at(14, 0) * 1000);
    await ops.resumeTimer(A, "n");
    expect(fake.row("E900")?.started_at).toBe(at(12, 0));
    vi.setSystemTime(at(14, 30) * 1000);
    idleFor = 90 * 60; // idle since 13:00
    await vi.advanceTimersByTimeAsync(20_000);
    expect(idle.prompt).toEqual({ since: at(14, 0) });
    await idle.answer("discard");
    expect(fake.row("E900")).toMatchObject({ ended_at: at(14, 0), seconds: 7200 });

    idleFor = 0;
    await ops.resumeTimer(A, "n");
    vi.setSystemTime(at(15, 0) * 1000);
    idleFor = 20 * 60;
    await vi.advanceTimersByTimeAsync(20_000);
    const t = Math.floor(Date.now() / 1000);
    expect(idle.prompt).toEqual({ since: t - 1200 });
    await idle.answer("resume");
    expect(fake.row("E900")).toMatchObject({ ended_at: t - 1200 });
    expect(ops.state.primary).toMatchObject({ ...A, notes: "", started_at: t, seconds: 0 });
    expect(ops.state.primary?.id).not.toBe("E900");
    idle.dispose();
  });

  it("logs the idle stretch separately: the timer ends at its start and a finished entry holds it", async () => {
    let idleFor = 0;
    const { ops, idle } = await idleSetup(() => idleFor);
    vi.setSystemTime(at(9, 0) * 1000);
    const id = await ops.startTimer(A, "work");
    vi.setSystemTime(at(10, 0) * 1000);
    idleFor = 25 * 60;
    await vi.advanceTimersByTimeAsync(20_000);
    const t = Math.floor(Date.now() / 1000);
    await idle.answer("separate");
    expect(fake.row(id!)).toMatchObject({ ended_at: t - 1500, seconds: t - 1500 - at(9, 0) });
    const extra = [...fake.entries.values()].find((r) => r.id !== id)!;
    expect(extra).toMatchObject({ ...A, notes: "", spent_on: "2025-03-10", started_at: t - 1500, ended_at: t, seconds: 1500, parallel: 0 });
    expect(ops.state.primary).toBeNull();
    idle.dispose();
  });
});

describe("suggestion check", () => {
  const rows: ActivityRow[] = [0, 1, 2].map((i) => ({
    id: i + 1,
    app_key: "firefox",
    app: "Firefox",
    title: "",
    url: "https://news.example/",
    keys: 0,
    clicks: 0,
    started_at: at(8, 0) + i * 600,
    ended_at: at(8, 0) + i * 600 + 250,
  }));

  async function checkSetup() {
    vi.setSystemTime(at(9, 0) * 1000);
    fake.on("activity_for_range", () => rows);
    let queue: Bubble[] = [];
    fake.on("notify", (a) => {
      queue = [...queue.filter((b) => b.kind !== (a.bubble as Bubble).kind), a.bubble as Bubble].slice(-5);
      return null;
    });
    fake.on("notifications", () => queue);
    const check = createSuggestionCheck(() => []);
    await check.loadSettings();
    return { check, setQueue: (q: Bubble[]) => (queue = q) };
  }

  it("snoozes and shows the best suggestion, then waits for its answer", async () => {
    const { check } = await checkSetup();
    await check.checkSuggestions();
    expect(bubbles()).toEqual([
      {
        kind: "suggest:site:news.example",
        title: "Track news.example?",
        body: "3 times today, 0.21 in all, and no tracking rule covers it.",
        actions: [
          { id: "notnow", label: "Not now", primary: false, target: null },
          { id: "never", label: "Never", primary: false, target: null },
          { id: "addrule", label: "Add rule", primary: true, target: "rule:news.example" },
        ],
        fadeMs: null,
      },
    ]);
    expect(JSON.parse(fake.meta.get("setting:suggest_snoozed")!)).toEqual([
      { key: "site:news.example", until: at(9, 0) + 86_400, times: 1 },
    ]);
    vi.setSystemTime(at(10, 0) * 1000);
    await check.checkSuggestions();
    expect(fake.count("activity_for_range")).toBe(1);
    await check.answer("site:news.example", "notnow");
    expect(check.pending).toBeNull();
  });

  it("releases a suggestion whose bubble the full queue dropped", async () => {
    const { check, setQueue } = await checkSetup();
    await check.checkSuggestions();
    check.queueChanged([{ kind: "suggest:site:news.example", title: "", body: "", actions: [], fadeMs: null }]);
    expect(check.pending).not.toBeNull();
    check.queueChanged([]);
    expect(check.pending).toBeNull();

    // Without the event, the next check asks the queue itself.
    fake.meta.delete("setting:suggest_snoozed");
    await check.loadSettings();
    vi.setSystemTime(at(9, 30) * 1000);
    await check.checkSuggestions();
    expect(check.pending).not.toBeNull();
    setQueue([]);
    vi.setSystemTime(at(10, 0) * 1000);
    await check.checkSuggestions();
    expect(fake.count("activity_for_range")).toBe(2 + 1);
  });

  it("with bubbles off still snoozes and checks again half an hour later", async () => {
    fake.meta.set("setting:suggest_notify", "0");
    const { check } = await checkSetup();
    await check.checkSuggestions();
    expect(bubbles()).toEqual([]);
    expect(check.pending).toBeNull();
    vi.setSystemTime((at(9, 30) - 1) * 1000);
    await check.checkSuggestions();
    expect(fake.count("activity_for_range")).toBe(1);
    vi.setSystemTime(at(9, 30) * 1000);
    await check.checkSuggestions();
    expect(fake.count("activity_for_range")).toBe(2);
  });

  it("Never adds the key to the stored list once, and a failed read writes nothing", async () => {
    fake.meta.set("setting:suggest_ignored", JSON.stringify([{ key: "app:x", label: "X" }, { key: "site:news.example", label: "old" }]));
    const { check } = await checkSetup();
    await check.checkSuggestions();
    expect(check.pending).toBeNull();
    fake.meta.set("setting:suggest_ignored", JSON.stringify([{ key: "app:x", label: "X" }]));
    await check.loadSettings();
    vi.setSystemTime(at(9, 30) * 1000);
    await check.checkSuggestions();
    await check.answer("site:news.example", "never");
    expect(JSON.parse(fake.meta.get("setting:suggest_ignored")!)).toEqual([
      { key: "app:x", label: "X" },
      { key: "site:news.example", label: "news.example" },
    ]);
    fake.fail("setting_get", "busy");
    await check.answer("app:y", "never");
    expect(check.ignored.map((i) => i.key)).toEqual(["app:x", "site:news.example"]);
  });
});

describe("bubble answers", () => {
  it("sends a refused entry again or discards it from its bubble, and shows a failure as the error text", async () => {
    const conflict = { id: "C1", ...A, spent_on: "2025-03-10", seconds: 60, conflict: "Locked period" };
    const ops = createTimerOps({ commands: { refreshSyncStatus: async () => ({ offline: false, pending: 0, conflicts: [conflict] }) } });
    fake.put({ ...conflict, dirty: 0 });
    await ops.refreshStatus();
    const automation = createAutomation(ops);
    await automation.onNotificationClosed({ kind: "conflict:C1", action: "resend" });
    expect(fake.row("C1")).toMatchObject({ dirty: 1, conflict: null });
    fake.fail("entry_apply_server", "store busy");
    await automation.onNotificationClosed({ kind: "conflict:C1", action: "discard" });
    expect(ops.state.error).toBe("store busy");
    await automation.onNotificationClosed({ kind: "conflict:NOPE", action: "discard" });
    await automation.onNotificationClosed({ kind: "reminder", action: "start" });
    expect(fake.count("entry_apply_server")).toBe(1);
  });
});

describe("wiring", () => {
  it("acts on activity blocks and offer answers once started, and not after it stopped", async () => {
    vi.setSystemTime(at(9, 0) * 1000);
    fake.meta.set("setting:tracker_enabled", "1");
    fake.on("tracker_rules", () => [
      { id: "R1", term: "slack", match_mode: "phrase", project_id: "PA", enabled: 1, auto_start: 0, when_running: 0, position: 0 },
    ]);
    fake.cache.set("project", [{ id: "PA", label: "Alpha", sub: "" }]);
    const ops = newOps();
    await ops.load();
    const automation = createAutomation(ops);
    const stop = automation.start();
    await vi.advanceTimersByTimeAsync(0);
    const block = { appKey: "slack", app: "Slack", title: "general", url: "", startedAt: at(9, 0) };
    await fake.emit("activity-block", block);
    expect(bubbles().map((b) => b.title)).toEqual(["Start tracking Alpha?"]);
    await fake.emit("notification-closed", { id: "n0", kind: "autostart", action: "start" });
    await vi.advanceTimersByTimeAsync(0);
    await automation.tracker.whenIdle();
    expect(ops.state.primary?.project_id).toBe("PA");

    stop();
    await ops.stopTimer();
    await fake.emit("activity-block", block);
    expect(bubbles()).toHaveLength(1);
  });
});
