import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../native/bridge";
import type { ActivityRow, TrackerRule } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { dayRange } from "../time/days";
import { ActivityView } from "./ActivityView";
import { clickSelection, groupModeOf, screenshotUrl } from "./view";

afterEach(() => setBridge(null));

const DAY = "2026-12-16";
const midnight = dayRange(DAY)[0];
const at = (h: number, m: number, s = 0) => midnight + h * 3600 + m * 60 + s;
let nextId = 1;
const row = (app_key: string, app: string, title: string, from: number, to: number, url = ""): ActivityRow => ({
  id: nextId++, app_key, app, title, url, keys: 0, clicks: 0, started_at: from, ended_at: to,
});

// Three blocks: a 40-second gap after the first, 20 seconds after the second.
const rows = [
  row("code", "Code", "main.tsx — site", at(10, 0), at(10, 20)),
  row("firefox", "Firefox", "Pull requests", at(10, 20, 40), at(10, 30), "https://github.com/acme/site/pulls"),
  row("term", "Terminal", "npm test", at(10, 30, 20), at(10, 40)),
];

function setUp(opts: { rules?: TrackerRule[]; assign?: boolean; recording?: boolean; shots?: boolean } = {}) {
  const native = new FakeNative().install();
  native.meta.set("setting:activity_enabled", opts.recording === false ? "0" : "1");
  if (opts.assign) native.meta.set("setting:activity_assign", "1");
  native.cache.set("project", [{ id: "p1", label: "Website redesign", sub: "Acme" }]);
  native.on("activity_for_range", ({ from, to }) =>
    rows.filter((r) => r.ended_at > (from as number) && r.started_at < (to as number)),
  );
  native.on("shot_support", () => opts.shots ?? false);
  native.on("shot_dir", () => "/home/me/.local/share/ai.norvix.quorvia.time/shots");
  native.on("shots_for_range", () => [
    { id: 1, taken_at: at(10, 25), path: "2026-12-16/102500.jpg", app_key: "firefox", app: "Firefox" },
    { id: 2, taken_at: at(10, 30), path: "2026-12-16/103000.jpg", app_key: "firefox", app: "Firefox" },
  ]);
  native.on("activity_learned", () => ({ app_key: "firefox", project_id: "p1", activity_id: "a2" }));
  native.on("activity_learn_put", () => null);
  const view = render(
    <ActivityView rules={opts.rules ?? []} backToTracking={() => native.calls.push({ cmd: "back", args: {} })}
      trackItem={(term) => native.calls.push({ cmd: "track", args: { term } })} today={() => DAY} />,
  );
  return { native, view, user: userEvent.setup() };
}

const blocks = () => screen.getAllByRole("button", { pressed: undefined }).filter((b) => b.classList.contains("act-block"));

describe("activity view", () => {
  it("lists the day's groups with their gap lines, hosts and total", async () => {
    setUp();
    await screen.findByText("main.tsx — site");
    expect(blocks().map((b) => b.textContent)).toEqual([
      "10:0010:20main.tsx — siteCode0.33",
      "10:2010:30Pull requestsFirefox · github.com0.16",
      "10:3010:40npm testTerminal0.16",
    ]);
    const gaps = document.querySelectorAll(".act-gap");
    expect([...gaps].map((g) => g.textContent)).toEqual(["Nothing recorded for less than a minute"]);
    expect(document.querySelector(".act-total")?.textContent).toBe("0.65 recorded");
    expect(screen.getByText("Today, Dec 16")).toBeTruthy();
  });

  it("logs a selected run through the entry form and marks it logged", async () => {
    const { native, user } = setUp({ assign: true });
    await screen.findByText("Pull requests");
    await user.click(blocks()[1]);
    await user.keyboard("{Shift>}");
    await user.click(blocks()[2]);
    await user.keyboard("{/Shift}");
    const foot = document.querySelector(".act-foot") as HTMLElement;
    expect(foot.querySelector(".act-foot-total")?.textContent).toBe("0.32 selected · 2 blocks");
    await user.click(within(foot).getByRole("button", { name: "Log this time" }));
    const form = await screen.findByRole("textbox", { name: "Description" });
    expect((form as HTMLTextAreaElement).value).toBe("Pull requests");
    expect(native.calls.find((c) => c.cmd === "activity_learned")?.args).toEqual({ appKey: "firefox" });
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Description" })).toBeNull());
    const saved = native.calls.find((c) => c.cmd === "entry_save")?.args.entry as Record<string, unknown>;
    expect(saved).toMatchObject({
      project_id: "p1", activity_id: "a2", task_id: null, ticket_id: null, spent_on: DAY,
      seconds: 560 + 580, notes: "Pull requests", started_at: at(10, 20, 40), ended_at: at(10, 40),
    });
    expect(String(saved.id)).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
    expect(native.calls.find((c) => c.cmd === "activity_learn_put")?.args.pick).toMatchObject({
      app_key: "firefox", project_id: "p1", activity_id: "a2", task_id: null, ticket_id: null,
    });
    await waitFor(() => expect(screen.getAllByText("Logged").length).toBe(2));
    expect(document.querySelector(".act-foot")).toBeNull();
    // A covered group ignores clicks and is left out of a Shift-selection across it.
    const [first, second] = blocks();
    expect(second.getAttribute("aria-disabled")).toBe("true");
    await user.click(second);
    expect(document.querySelector(".act-foot")).toBeNull();
    await user.click(first);
    await user.keyboard("{Shift>}");
    await user.click(blocks()[2]);
    await user.keyboard("{/Shift}");
    expect(document.querySelector(".act-foot-total")?.textContent).toBe("0.33 selected · 1 block");
  });

  it("a failed save leaves the form open with its error; closing it changes nothing", async () => {
    const { native, user } = setUp({ assign: true });
    await screen.findByText("npm test");
    await user.click(blocks()[2]);
    await user.click(screen.getByRole("button", { name: "Log this time" }));
    native.fail("entry_save", "The local store is unavailable.");
    await user.click(await screen.findByRole("button", { name: "Save" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The local store is unavailable.");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("textbox", { name: "Description" })).toBeNull();
    expect(document.querySelector(".act-foot-total")?.textContent).toBe("0.16 selected · 1 block");
    expect(native.count("activity_learn_put")).toBe(0);
  });

  it("a group matched only by a disabled rule is tracked; the track button follows the first selected group", async () => {
    const rules: TrackerRule[] = [{ id: "r", term: "npm test", project_id: "p1", enabled: 0, position: 0 }];
    const { native, user } = setUp({ rules });
    await screen.findByText("npm test");
    expect(blocks()[2].querySelector(".act-ruled")?.textContent).toBe("Tracked");
    await user.click(blocks()[2]);
    expect((screen.getByRole("button", { name: "Already tracked" }) as HTMLButtonElement).disabled).toBe(true);
    // Pressing the selected group again clears the selection; another one offers its term.
    await user.click(blocks()[2]);
    expect(document.querySelector(".act-foot")).toBeNull();
    await user.click(blocks()[1]);
    await user.click(screen.getByRole("button", { name: "Track github.com" }));
    expect(native.calls.find((c) => c.cmd === "track")?.args).toEqual({ term: "github.com" });
  });

  it("shows the screenshots inside a group's spans and enlarges one", async () => {
    const { user } = setUp({ shots: true });
    const thumb = await screen.findByRole("button", { name: "Screenshot at 10:25" });
    // Taken exactly at the group's end: not under it (the next group starts later).
    expect(screen.queryByRole("button", { name: "Screenshot at 10:30" })).toBeNull();
    const img = thumb.querySelector("img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe(
      `asset://localhost/${encodeURIComponent("/home/me/.local/share/ai.norvix.quorvia.time/shots/2026-12-16/102500.jpg")}`,
    );
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(img.getAttribute("alt")).toBe("");
    await user.click(thumb);
    expect(screen.getByRole("button", { name: "Close screenshot" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("button", { name: "Close screenshot" })).toBeNull();
  });

  it("with recording off, in item mode and on another day", async () => {
    const { native, user } = setUp({ recording: false });
    expect(await screen.findByText("Recording is off")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Open Tracking settings" }));
    expect(native.count("back")).toBe(1);
    await user.click(blocks()[0]);
    await user.selectOptions(screen.getByRole("combobox", { name: "Group activity" }), "Same item, whole day");
    expect(native.meta.get("setting:activity_group")).toBe("item");
    expect(document.querySelector(".act-foot")).toBeNull();
    expect(document.querySelectorAll(".act-gap").length).toBe(0);
    await user.click(screen.getByRole("button", { name: "Previous day" }));
    await act(async () => {});
    expect(await screen.findByText("Nothing was recorded this day.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Today" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("activity view helpers", () => {
  it("modes, asset addresses and selection", () => {
    expect(["fixed15", "item", "dynamic", "x", null].map((m) => groupModeOf(m))).toEqual(["fixed15", "item", "dynamic", "dynamic", "dynamic"]);
    expect(screenshotUrl("/s", "a/b c.jpg")).toBe("asset://localhost/%2Fs%2Fa%2Fb%20c.jpg");
    expect(screenshotUrl("/s", "/abs/x.jpg")).toBe("asset://localhost/%2Fabs%2Fx.jpg");
    expect(screenshotUrl("/s", "C:\\shots\\x.jpg")).toBe(`asset://localhost/${encodeURIComponent("C:\\shots\\x.jpg")}`);
    expect(clickSelection(null, 2, true, false)).toEqual({ anchor: 2, end: 2 });
    expect(clickSelection({ anchor: 1, end: 1 }, 3, true, false)).toEqual({ anchor: 1, end: 3 });
    expect(clickSelection({ anchor: 3, end: 3 }, 3, false, false)).toBeNull();
    expect(clickSelection({ anchor: 1, end: 2 }, 0, false, true)).toEqual({ anchor: 1, end: 2 });
  });
});
