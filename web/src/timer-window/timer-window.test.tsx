import { act, render, screen, waitFor, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { Entry } from "../native/types";
import type { SyncStatus } from "../sync/scheduler";
import { FakeNative } from "../testing/fakeNative";
import { createTimerOps } from "../timer/operations";
import { formatDay } from "../time/days";
import { formEdit, isUndoKey } from "./edits";
import { ENTRY_GONE } from "./entryWrites";
import { addPreset, hasPreset, presetKey, presetRows, removePreset } from "./presets";
import { TimerWindow, trayText } from "./TimerWindow";
import { liveDayTotals } from "./week";

// A Wednesday, 10:00 local time.
const START = new Date(2025, 2, 5, 10, 0, 0).getTime();
let clock = START;
const T = () => Math.floor(clock / 1000);
const TODAY = formatDay(new Date(START));

let native: FakeNative;
let shown: string[];
let trays: (string | null)[];
let saved: { token: number; error: string | null }[];

beforeEach(() => {
  clock = START;
  shown = [];
  trays = [];
  saved = [];
  vi.stubGlobal("fetch", () => Promise.reject(new TypeError("offline")));
  native = new FakeNative().install();
  native.meta.set("setting:onboarding_done", "1");
  native.cache.set("project", [
    { id: "p1", label: "Website", sub: "Acme" },
    { id: "p2", label: "Internal", sub: "" },
  ]);
  native.cache.set("activity", [{ id: "a1", label: "Design", sub: "" }]);
  native
    .on("window_detached", () => false)
    .on("take_entry_link", () => null)
    .on("hide_entry_form", () => null)
    .on("show_entry_form", (a) => {
      shown.push(a.payload as string);
      return null;
    })
    .on("tray_text", (a) => {
      trays.push(a.text as string | null);
      return null;
    })
    .on("open_settings", () => null);
  native.emitTo = async (label, event, payload) => {
    if (label === "entry" && event === "entry:saved") saved.push(payload as { token: number; error: string | null });
  };
});
afterEach(() => {
  setBridge(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function put(e: Partial<Entry> & { id: string }): Entry {
  const row = native.put({ project_id: "p1", spent_on: TODAY, dirty: 0, ...e } as Entry);
  return row as Entry;
}

async function open() {
  const ops = createTimerOps({ nowMs: () => clock });
  render(<TimerWindow ops={ops} />);
  await screen.findByText(/this week$/);
  return ops;
}

const row = async (text: string) =>
  (await screen.findByText(text, { selector: ".wv-project" })).closest(".wv-row") as HTMLElement;
const user = () => userEvent.setup();

async function formSave(input: object, token = 1) {
  await act(async () => {
    await native.emit("entry:save", { token, input });
  });
  await waitFor(() => expect(saved.some((s) => s.token === token)).toBe(true));
  return saved.find((s) => s.token === token)!;
}

describe("timer window", () => {
  it("starts a timer from the form, shows its clock and tray text, and stops it", async () => {
    await open();
    await user().click(screen.getByRole("button", { name: "+ Add" }));
    const payload = JSON.parse(shown[shown.length - 1]);
    expect(payload).toEqual({ day: TODAY, isToday: true, initial: null });
    expect(await formSave({ project_id: "p1", activity_id: "a1", notes: "Landing page", seconds: null })).toEqual({ token: 1, error: null });
    const head = await screen.findByRole("banner");
    expect(within(head).getByText("Website")).toBeTruthy();
    expect(within(head).getByText("0.00")).toBeTruthy();
    clock += 2700_000;
    await waitFor(() => expect(within(head).getByText("0.75")).toBeTruthy());
    await waitFor(() => expect(trays).toContain("0.75"));
    await user().click(within(head).getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(screen.queryByRole("banner")).toBeNull());
    const [entry] = [...native.entries.values()];
    expect(entry).toMatchObject({ project_id: "p1", activity_id: "a1", notes: "Landing page", seconds: 2700, ended_at: T() });
    expect(within((await row("Website"))).getByText("0.75")).toBeTruthy();
    expect(screen.getByText("0.75 this week")).toBeTruthy();
  });

  it("answers a refused start from the form as a failure and shows it", async () => {
    await open();
    await user().click(screen.getByRole("button", { name: "+ Add" }));
    native.fail("entry_save", "UNIQUE constraint failed: entries.user_id");
    const answer = await formSave({ project_id: "p1", activity_id: null, notes: "", seconds: null });
    expect(answer.error).toBe("UNIQUE constraint failed: entries.user_id");
    expect((await screen.findByRole("alert")).textContent).toBe("UNIQUE constraint failed: entries.user_id");
  });

  it("resumes a finished entry of today with a back-dated start", async () => {
    put({ id: "E1", seconds: 5400, started_at: T() - 9000, ended_at: T() - 3600, notes: "Calls" });
    await open();
    await user().click(within((await row("Website"))).getByRole("button", { name: "Resume" }));
    const head = await screen.findByRole("banner");
    expect(within(head).getByText("1.50")).toBeTruthy();
    expect(native.row("E1")).toMatchObject({ started_at: T() - 5400, ended_at: null });
  });

  it("shows two parallel timers as rows, primary first, and the header again once one stops", async () => {
    native.meta.set("setting:account_parallel_timers", "1");
    native.meta.set("setting:multiple_timers", "1");
    put({ id: "A", project_id: "p1", started_at: T() - 1800, ended_at: null });
    put({ id: "B", project_id: "p2", started_at: T() - 900, ended_at: null, parallel: 1 });
    const ops = await open();
    await act(() => ops.reloadTimers());
    const rows = document.querySelectorAll(".para-row");
    expect([...rows].map((r) => r.querySelector(".para-label")!.textContent)).toEqual(["Website", "Internal"]);
    expect([...rows].map((r) => r.querySelector(".clock--sm")!.textContent)).toEqual(["0.50", "0.25"]);
    expect(screen.queryByRole("banner")).toBeNull();
    await user().click(within(rows[1] as HTMLElement).getByRole("button", { name: "Stop" }));
    const head = await screen.findByRole("banner");
    expect(within(head).getByText("Website")).toBeTruthy();
  });

  it("merges a stopped autotracked timer into the day's entry of the same timer", async () => {
    put({ id: "OLD", seconds: 600, started_at: T() - 4000, ended_at: T() - 3400, notes: "Standup" });
    put({ id: "NEW", started_at: T() - 300, ended_at: null, notes: "Standup" });
    native.meta.set("setting:autotracker_running_id", "NEW");
    await open();
    await user().click(within(await screen.findByRole("banner")).getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(native.row("NEW")!.deleted).toBe(1));
    expect(native.row("OLD")!.seconds).toBe(900);
    await waitFor(() => expect(document.querySelectorAll(".wv-row")).toHaveLength(1));
    expect(screen.getByText("0.25 this week")).toBeTruthy();
  });

  it("edits an entry from the form, keeping its seconds and start when the time is left alone", async () => {
    put({ id: "R", seconds: 0, started_at: T() - 1000, ended_at: null, task_id: "t9" });
    put({ id: "F", seconds: 1000, started_at: T() - 5000, ended_at: T() - 4000 });
    await open();
    await waitFor(() => expect(document.querySelectorAll(".wv-row .wv-project")).toHaveLength(2));
    const projects = () => document.querySelectorAll<HTMLElement>(".wv-row .wv-project");
    await user().dblClick(projects()[0]);
    const payload = JSON.parse(shown[shown.length - 1]);
    expect(payload.initial).toEqual({ project_id: "p1", activity_id: null, notes: "", seconds: 1000 });
    await formSave({ ...payload.initial, notes: "Changed" });
    expect(native.row("F")).toMatchObject({ seconds: 1000, notes: "Changed", started_at: T() - 5000 });

    await act(async () => {
      await native.emit("entry:close");
    });
    await user().dblClick(projects()[1]);
    const running = JSON.parse(shown[shown.length - 1]);
    expect(running.initial.seconds).toBe(1000);
    clock += 120_000; // the form stays open two minutes
    await formSave({ ...running.initial, project_id: "p2" }, 2);
    expect(native.row("R")).toMatchObject({ started_at: T() - 1120, project_id: "p2", task_id: "t9", ended_at: null });
    await formSave({ ...running.initial, seconds: 1800 }, 3);
    expect(native.row("R")!.started_at).toBe(T() - 1800);
  });

  it("deletes an entry from its menu and brings it back under a new id with Ctrl+Z, once", async () => {
    put({ id: "D", seconds: 3600, notes: "Review" });
    await open();
    const u = user();
    await u.pointer({ keys: "[MouseRight]", target: (await row("Website")) });
    const del = screen.getByRole("menuitem", { name: "Delete" });
    await u.click(del);
    expect(screen.getByRole("menuitem", { name: "Click again to delete" }).className).toContain("ctx-menu-danger--armed");
    await u.click(screen.getByRole("menuitem", { name: "Click again to delete" }));
    await waitFor(() => expect(screen.getByText("Nothing logged today.")).toBeTruthy());
    expect(native.row("D")!.deleted).toBe(1);
    await u.keyboard("{Control>}z{/Control}");
    await row("Website");
    const back = [...native.entries.values()].filter((e) => e.deleted === 0);
    expect(back).toHaveLength(1);
    expect(back[0]).toMatchObject({ notes: "Review", seconds: 3600, server_id: null });
    expect(back[0].id).not.toBe("D");
    await u.keyboard("{Control>}z{/Control}");
    expect([...native.entries.values()]).toHaveLength(2);
  });

  it("opens an entry's menu over the window, outside the card, kept 8 px inside every edge", async () => {
    const size = { w: 200, h: 120 };
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("ctx-menu") ? size.w : 0;
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("ctx-menu") ? size.h : 0;
    });
    const [width, height] = [window.innerWidth, window.innerHeight];
    Object.assign(window, { innerWidth: 240, innerHeight: 300 });
    try {
      put({ id: "M", seconds: 600 });
      await open();
      const u = user();
      const at = async (clientX: number, clientY: number) => {
        await u.pointer({ keys: "[MouseRight]", target: await row("Website"), coords: { clientX, clientY } });
        const menu = screen.getByRole("menu");
        return [menu, menu.style.left, menu.style.top] as const;
      };
      const [menu, left, top] = await at(230, 290);
      // The popover's card sizes its own blocks; the menu and its backdrop are not among them.
      expect(menu.closest(".app")).toBeNull();
      expect(document.querySelector(".ctx-backdrop")?.closest(".app")).toBeNull();
      expect([left, top]).toEqual(["32px", "172px"]);
      await u.click(document.querySelector(".ctx-backdrop")!);
      expect(screen.queryByRole("menu")).toBeNull();

      expect((await at(20, 50)).slice(1)).toEqual(["20px", "50px"]);
      await u.keyboard("{Escape}");
      // Wider and taller than the window: it starts 8 px in from the left and top.
      Object.assign(size, { w: 400, h: 500 });
      expect((await at(120, 100)).slice(1)).toEqual(["8px", "8px"]);
    } finally {
      Object.assign(window, { innerWidth: width, innerHeight: height });
      vi.restoreAllMocks();
    }
  });

  it("shows a failed delete as the window's error and keeps working", async () => {
    put({ id: "D", seconds: 3600 });
    await open();
    const u = user();
    await u.pointer({ keys: "[MouseRight]", target: (await row("Website")) });
    await u.click(screen.getByRole("menuitem", { name: "Delete" }));
    native.fail("entry_save", "The local store is unavailable.");
    await u.click(screen.getByRole("menuitem", { name: "Click again to delete" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The local store is unavailable.");
    expect(document.getElementById("fatal-overlay")).toBeNull();
    await u.click(screen.getByRole("button", { name: "+ Add" }));
    expect(shown).toHaveLength(1);
  });

  it("saves an entry as a preset once and logs it on the selected day", async () => {
    put({ id: "P", seconds: 1800, notes: " Standup " });
    await open();
    const u = user();
    await u.pointer({ keys: "[MouseRight]", target: (await row("Website")) });
    await u.click(screen.getByRole("menuitem", { name: "Save as preset" }));
    await u.pointer({ keys: "[MouseRight]", target: (await row("Website")) });
    const again = screen.getByRole("menuitem", { name: "Already a preset" }) as HTMLButtonElement;
    expect(again.disabled).toBe(true);
    expect(again.title).toBe("The footer already has this exact preset");
    await u.keyboard("{Escape}");
    await u.click(document.querySelectorAll<HTMLElement>(".wv-day")[0]);
    await u.click(screen.getByRole("button", { name: "Presets (1) ▾" }));
    await u.click(screen.getByRole("menuitem", { name: /Standup/ }));
    await waitFor(() => expect([...native.entries.values()]).toHaveLength(2));
    const logged = [...native.entries.values()].find((e) => e.id !== "P")!;
    expect(logged).toMatchObject({ spent_on: "2025-03-03", seconds: 1800, notes: " Standup ", started_at: null });
    expect(JSON.parse(native.meta.get("setting:entry_presets")!)).toHaveLength(1);
  });

  it("offers the week summary only for a past week while activity recording is on", async () => {
    native.meta.set("setting:activity_enabled", "1");
    await open();
    expect(screen.queryByRole("button", { name: "Summary" })).toBeNull();
    await user().click(screen.getByRole("button", { name: "Previous week" }));
    expect(await screen.findByRole("button", { name: "Summary" })).toBeTruthy();
    expect(screen.getByText("Nothing logged this day.")).toBeTruthy();
    await user().click(screen.getByRole("button", { name: "Today" }));
    expect(screen.queryByRole("button", { name: "Summary" })).toBeNull();
  });

  it("shows the signed-out view and the empty week", async () => {
    native.signedIn = false;
    native.on("open_welcome", () => null);
    render(<TimerWindow ops={createTimerOps({ nowMs: () => clock })} />);
    await user().click(await screen.findByRole("button", { name: "Sign in" }));
    expect(screen.getByText("Not signed in.")).toBeTruthy();
    expect(native.count("open_welcome")).toBe(1);
  });

  it("puts its arrow on the edge next to the panel: the bottom one while it stands above the icon", async () => {
    await open();
    const body = document.body.classList;
    expect(body.contains("window--above")).toBe(false);
    for (const below of [false, true]) {
      await act(() => native.emit("anchor-below", below));
      expect(body.contains("window--above")).toBe(!below);
    }
  });
});

// The form and undo work on the entry as it is stored when they act, never on an older copy.
describe("entry edits keep exactly the time tracked", () => {
  const projects = () => document.querySelectorAll<HTMLElement>(".wv-row .wv-project");
  /** Double-clicks the i-th row of the day and returns the form's initial values. */
  async function edit(i: number) {
    await waitFor(() => expect(projects().length).toBeGreaterThan(i));
    const before = shown.length;
    await user().dblClick(projects()[i]);
    await waitFor(() => expect(shown.length).toBe(before + 1));
    return JSON.parse(shown[shown.length - 1]).initial;
  }
  const live = () => [...native.entries.values()].filter((e) => e.deleted === 0);

  it("a timer stopped while its form is open stays stopped when the form saves its notes", async () => {
    put({ id: "R", seconds: 0, started_at: T() - 1000, ended_at: null });
    await open();
    const initial = await edit(0);
    clock += 60_000;
    await user().click(within(await screen.findByRole("banner")).getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(native.row("R")!.ended_at).toBe(T()));
    clock += 60_000;
    expect(await formSave({ ...initial, notes: "Call with Ada" })).toEqual({ token: 1, error: null });
    expect(native.row("R")).toMatchObject({ notes: "Call with Ada", started_at: T() - 1120, ended_at: T() - 60, seconds: 1060 });
    expect(screen.queryByRole("banner")).toBeNull();
  });

  it("seconds merged into an entry while its form is open stay when the form saves its notes", async () => {
    put({ id: "OLD", seconds: 600, started_at: T() - 4000, ended_at: T() - 3400, notes: "Standup" });
    put({ id: "NEW", started_at: T() - 300, ended_at: null, notes: "Standup" });
    native.meta.set("setting:autotracker_running_id", "NEW");
    await open();
    const initial = await edit(1);
    expect(initial.seconds).toBe(600);
    await user().click(within(await screen.findByRole("banner")).getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(native.row("OLD")!.seconds).toBe(900));
    expect(await formSave({ ...initial, notes: "Standup and planning" })).toEqual({ token: 1, error: null });
    expect(native.row("OLD")).toMatchObject({ notes: "Standup and planning", seconds: 900 });
  });

  it("a timer merged away while its form is open is not stored again when the form saves", async () => {
    put({ id: "OLD", seconds: 600, started_at: T() - 4000, ended_at: T() - 3400, notes: "Standup" });
    put({ id: "NEW", started_at: T() - 300, ended_at: null, notes: "Standup" });
    native.meta.set("setting:autotracker_running_id", "NEW");
    await open();
    const initial = await edit(0);
    await user().click(within(await screen.findByRole("banner")).getByRole("button", { name: "Stop" }));
    await waitFor(() => expect(native.row("NEW")!.deleted).toBe(1));
    expect(await formSave({ ...initial, notes: "Standup and planning" })).toEqual({ token: 1, error: ENTRY_GONE });
    expect(native.row("NEW")!.deleted).toBe(1);
    expect(live()).toEqual([expect.objectContaining({ id: "OLD", seconds: 900, notes: "Standup" })]);
  });

  it("deleting the entry of an open form closes the form; a save that still comes stores nothing and fails", async () => {
    put({ id: "D", seconds: 3600, started_at: T() - 7200, ended_at: T() - 3600, notes: "Review" });
    await open();
    const u = user();
    const initial = await edit(0);
    const hides = native.count("hide_entry_form");
    await u.pointer({ keys: "[MouseRight]", target: await row("Website") });
    await u.click(screen.getByRole("menuitem", { name: "Delete" }));
    await u.click(screen.getByRole("menuitem", { name: "Click again to delete" }));
    await waitFor(() => expect(native.count("hide_entry_form")).toBe(hides + 1));
    const answer = await formSave({ ...initial, notes: "Review, again" });
    expect(answer.error).toEqual(expect.any(String));
    expect(native.row("D")).toMatchObject({ deleted: 1, notes: "Review" });
    expect(live()).toEqual([]);
    // The delete's undo is still the one offered.
    await u.keyboard("{Control>}z{/Control}");
    await row("Website");
    expect(live()).toHaveLength(1);
    expect(live()[0]).toMatchObject({ notes: "Review", seconds: 3600 });
    expect(live()[0].id).not.toBe("D");
    expect(document.getElementById("fatal-overlay")).toBeNull();
  });

  it("a delete whose save failed offers no undo, so Ctrl+Z adds no second entry", async () => {
    put({ id: "D", seconds: 3600, notes: "Review" });
    await open();
    const u = user();
    await u.pointer({ keys: "[MouseRight]", target: await row("Website") });
    await u.click(screen.getByRole("menuitem", { name: "Delete" }));
    native.fail("entry_save", "database is locked");
    await u.click(screen.getByRole("menuitem", { name: "Click again to delete" }));
    expect((await screen.findByRole("alert")).textContent).toBe("database is locked");
    const saves = native.count("entry_save");
    await u.keyboard("{Control>}z{/Control}");
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(native.count("entry_save")).toBe(saves);
    expect(live().map((e) => e.id)).toEqual(["D"]);

    // Deleted for real, the undo brings it back once.
    await u.pointer({ keys: "[MouseRight]", target: await row("Website") });
    await u.click(screen.getByRole("menuitem", { name: "Delete" }));
    await u.click(screen.getByRole("menuitem", { name: "Click again to delete" }));
    await waitFor(() => expect(native.row("D")!.deleted).toBe(1));
    await u.keyboard("{Control>}z{/Control}");
    await row("Website");
    expect(live()).toHaveLength(1);
    expect(live()[0].id).not.toBe("D");
  });

  it("an edit whose save failed leaves the undo of the delete before it", async () => {
    put({ id: "A", seconds: 600, notes: "Gone" });
    put({ id: "B", project_id: "p2", seconds: 900, notes: "Kept" });
    await open();
    const u = user();
    await u.pointer({ keys: "[MouseRight]", target: await row("Website") });
    await u.click(screen.getByRole("menuitem", { name: "Delete" }));
    await u.click(screen.getByRole("menuitem", { name: "Click again to delete" }));
    await waitFor(() => expect(projects()).toHaveLength(1));
    const initial = await edit(0);
    native.fail("entry_save", "database is locked");
    expect((await formSave({ ...initial, notes: "Changed" })).error).toBe("database is locked");
    await act(async () => {
      await native.emit("entry:close");
    });
    await u.keyboard("{Control>}z{/Control}");
    await row("Website");
    expect(live().map((e) => [e.project_id, e.notes]).sort()).toEqual([
      ["p1", "Gone"],
      ["p2", "Kept"],
    ]);
  });

  it("undoing a notes edit of a running timer keeps the time it ran since", async () => {
    put({ id: "R", seconds: 0, started_at: T() - 1000, ended_at: null, notes: "Draft" });
    await open();
    const initial = await edit(0);
    await formSave({ ...initial, notes: "Final" });
    await act(async () => {
      await native.emit("entry:close");
    });
    clock += 1_800_000;
    await user().keyboard("{Control>}z{/Control}");
    await waitFor(() => expect(native.row("R")!.notes).toBe("Draft"));
    expect(native.row("R")).toMatchObject({ started_at: T() - 2800, ended_at: null });
  });
});

describe("deep links", () => {
  it("select the link's day and week and open the form with its values; one that is no link is ignored", async () => {
    const links = [JSON.stringify({ day: "2025-02-25", project_id: "p2", notes: "From the browser", seconds: 1800 }), "not json", JSON.stringify({ notes: "no day" })];
    native.on("take_entry_link", () => links.shift() ?? null);
    put({ id: "OLD", spent_on: "2025-02-25", seconds: 900, notes: "Earlier" });
    await open();
    await row("Website");
    expect(screen.getByText("0.25 this week")).toBeTruthy();
    expect(JSON.parse(shown[shown.length - 1])).toEqual({
      day: "2025-02-25",
      isToday: false,
      initial: { project_id: "p2", activity_id: null, notes: "From the browser", seconds: 1800 },
    });
    for (let i = 0; i < 3; i++) {
      await act(async () => {
        await native.emit("entry:link");
      });
    }
    await waitFor(() => expect(native.count("take_entry_link")).toBe(4));
    expect(shown).toHaveLength(1);
  });
});

describe("the popover while the service misbehaves", () => {
  it("answers the entry window once the entry is stored, while the pass has not ended", async () => {
    put({ id: "RUN", started_at: T() - 600, ended_at: null, seconds: 0 });
    const passes: Promise<SyncStatus | null>[] = [];
    const ops = createTimerOps({
      nowMs: () => clock,
      commands: {
        refreshSyncStatus: () => {
          // A service that never answers.
          const pass = new Promise<SyncStatus | null>(() => undefined);
          passes.push(pass);
          return pass;
        },
      },
    });
    render(<TimerWindow ops={ops} />);
    await screen.findByText(/this week$/);
    await user().click(screen.getByRole("button", { name: "+ Add" }));

    expect(await formSave({ project_id: "p2", activity_id: null, notes: "", seconds: 1800 }, 1)).toEqual({ token: 1, error: null });
    expect(await formSave({ project_id: "p1", activity_id: null, notes: "Next", seconds: null }, 2)).toEqual({ token: 2, error: null });
    const rows = [...native.entries.values()];
    expect(rows.find((e) => e.id === "RUN")).toMatchObject({ ended_at: T(), seconds: 600 });
    expect(rows.filter((e) => e.id !== "RUN").map((e) => [e.project_id, e.seconds, e.ended_at ?? null])).toEqual(
      expect.arrayContaining([
        ["p2", 1800, null],
        ["p1", 0, null],
      ]),
    );
    // Every write still asked for a pass.
    expect(passes.length).toBeGreaterThanOrEqual(3);
  });

  it("a manual refresh answered with something that is not a picker says so and keeps the projects", async () => {
    vi.stubGlobal("fetch", async () => new Response('{"status":"maintenance"}', { status: 200 }));
    const ops = createTimerOps({ nowMs: () => clock, commands: { refreshSyncStatus: async () => ({ offline: false, pending: 0, conflicts: [] }) } });
    render(<TimerWindow ops={ops} />);
    await screen.findByText(/this week$/);
    await act(async () => {
      await native.emit("refresh-picker");
    });
    expect(await screen.findByText("The server's answer could not be read. Syncing tries again shortly.")).toBeTruthy();
    expect(screen.queryByText(/^Offline/)).toBeNull();
    expect(native.cache.get("project")).toHaveLength(2);
  });
});

describe("synchronisation status", () => {
  it("goes back to its signed-out state when the sign-in check answers signed out", async () => {
    const refused: Entry = { id: "C", project_id: "p1", spent_on: TODAY, seconds: 900, conflict: "Locked by the service." };
    let answer = () => Promise.resolve<SyncStatus | null>({ offline: true, pending: 0, conflicts: [refused] });
    const ops = createTimerOps({ nowMs: () => clock, commands: { refreshSyncStatus: () => answer() } });
    render(<TimerWindow ops={ops} />);
    expect(await screen.findByText("One entry was not accepted")).toBeTruthy();

    native.signedIn = false;
    await act(async () => {
      await native.emit("session-changed");
    });
    await screen.findByText("Not signed in.");
    expect(ops.state.status).toEqual({ offline: false, pending: 0, conflicts: [] });

    // Signed in again, nothing of the old status shows before the first pass answers.
    answer = () => new Promise<SyncStatus | null>(() => undefined);
    native.signedIn = true;
    await act(async () => {
      await native.emit("session-changed");
    });
    await screen.findByText(/this week$/);
    expect(screen.queryByText("One entry was not accepted")).toBeNull();
    expect(screen.queryByText(/^Offline/)).toBeNull();
  });
});

describe("timer screen helpers", () => {
  it("tray text follows the shown timer, else today's last ended entry", () => {
    const now = T();
    expect(trayText({ id: "x", project_id: "p", spent_on: TODAY, started_at: now - 900 }, null, now, TODAY)).toBe("0.25");
    const last = { id: "y", project_id: "p", spent_on: TODAY, seconds: 2700, started_at: now - 4000, ended_at: now - 1300 };
    expect(trayText(null, last, now, TODAY)).toBe("0.75");
    expect(trayText(null, { ...last, spent_on: "2025-03-04" }, now, TODAY)).toBe("0.00");
  });

  it("presets are one per key, notes trimmed", () => {
    const a = { id: "1", project_id: "p1", activity_id: null, notes: "Standup", seconds: 900 };
    const list = addPreset(addPreset([], a), { ...a, id: "2", notes: "  Standup " });
    expect(list.map((p) => p.id)).toEqual(["1"]);
    expect(presetKey(a)).toBe("p1||Standup|900");
    expect(hasPreset(list, { ...a, seconds: 901 })).toBe(false);
    expect(removePreset(list, "1")).toEqual([]);
    const labels = {
      projects: new Map([["p1", { label: "Website", sub: "Acme" }]]),
      activities: new Map([["a1", { label: "Design" }]]),
    };
    expect(presetRows([a, { ...a, id: "3", notes: "", activity_id: "a1" }], labels)).toEqual([
      { id: "1", label: "Standup", second: "Acme · Website", seconds: 900 },
      { id: "3", label: "Website", second: "Acme · Design", seconds: 900 },
    ]);
  });

  it("live totals count running timers at the clock", () => {
    const now = 10_000;
    const running = [{ id: "r", project_id: "p", spent_on: "2025-03-05", seconds: 100, started_at: now - 600 }];
    expect(liveDayTotals({ "2025-03-05": 1000 }, running, now)).toEqual({ "2025-03-05": 1500 });
  });

  it.each([
    [{ key: "z", ctrlKey: true }, false, true],
    [{ key: "Z", ctrlKey: true }, false, true],
    [{ key: "z", metaKey: true }, false, false],
    [{ key: "z", ctrlKey: true, shiftKey: true }, false, false],
    [{ key: "z", ctrlKey: true, altKey: true }, false, false],
    [{ key: "z", metaKey: true }, true, true],
    [{ key: "z", ctrlKey: true }, true, false],
  ])("undo key %j on mac=%s: %s", (init, mac, expected) => {
    expect(isUndoKey({ ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...init }, mac)).toBe(expected);
  });

  it("an untouched time keeps a running entry's start", () => {
    const entry = { id: "r", project_id: "p", spent_on: TODAY, seconds: 0, started_at: 1000, ended_at: null };
    expect(formEdit(entry, { project_id: "p", activity_id: null, notes: "n", seconds: 60 }, 60, 5000).started_at).toBe(1000);
    expect(formEdit(entry, { project_id: "p", activity_id: null, notes: "n", seconds: 90 }, 60, 5000).started_at).toBe(4910);
  });
});
