import { act, render, screen, waitFor, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BrowserInfo } from "../../native/types";
import { installSettingsFake, removeSettingsFake, type SettingsFake } from "../fixture";
import { SettingsWindow } from "../SettingsWindow";

let native: SettingsFake;
beforeEach(() => {
  native = installSettingsFake();
});
afterEach(removeSettingsFake);

const stored = (key: string) => native.meta.get(`setting:${key}`);
const setStored = (key: string, value: string) => native.meta.set(`setting:${key}`, value);

// With fakeTimers, the clock stands still once the section is open and moves
// only when the test moves it, however slow the machine is.
async function openSection(section: string, opts: { fakeTimers?: boolean } = {}) {
  const advanceTimers = (ms: number) => {
    if (vi.isFakeTimers()) vi.advanceTimersByTime(ms);
  };
  const user = userEvent.setup(opts.fakeTimers ? { advanceTimers } : {});
  render(<SettingsWindow />);
  await user.click(await screen.findByRole("button", { name: "Tracking" }));
  await user.click(await screen.findByRole("tab", { name: section }));
  if (opts.fakeTimers) vi.useFakeTimers();
  return user;
}

const type = async (user: ReturnType<typeof userEvent.setup>, label: string, text: string) => {
  const field = screen.getByLabelText(label) as HTMLInputElement;
  await user.clear(field);
  if (text !== "") await user.type(field, text);
  await user.tab();
  return field;
};

describe("Recording", () => {
  it.each([
    [true, "Window titles need no permission here, and are what the autotracker’s rules can match on."],
    [false, "This desktop shows no window titles, which are what the autotracker’s rules can match on."],
  ])("explains window titles as this desktop has them (titles %s)", async (titles, line) => {
    native.on("activity_support", () => ({ foreground: titles, titles, input: true }));
    await openSection("Recording");
    const detail = screen.getByLabelText("Recording detail");
    expect(detail).toHaveProperty("disabled", !titles);
    expect(detail.parentElement?.querySelector(".note")?.textContent).toBe(
      "Apps only needs no permission at all, and records nothing but which application was in front. " + line,
    );
  });

  it("writes each control and reads the defaults of absent settings", async () => {
    const user = await openSection("Recording");
    expect(screen.getByLabelText("Recording detail")).toHaveProperty("value", "apps");
    await user.click(screen.getByRole("checkbox", { name: "Enable activity recording" }));
    expect(stored("activity_enabled")).toBe("1");
    expect(screen.getByRole("button", { name: "Review your activity" })).toBeTruthy();
    await user.selectOptions(screen.getByLabelText("Recording detail"), "titles");
    expect(stored("activity_detail")).toBe("titles");
    expect(native.count("activity_request_permission")).toBe(1);
    await user.selectOptions(screen.getByLabelText("Group activities by"), "item");
    expect(stored("activity_group")).toBe("item");
    await user.click(screen.getByRole("checkbox", { name: "Count keystrokes and clicks" }));
    expect(stored("activity_input")).toBe("1");
    expect(screen.getByLabelText("Take one every")).toHaveProperty("disabled", true);
    await user.click(screen.getByRole("checkbox", { name: "Take screenshots" }));
    expect(stored("activity_shots")).toBe("1");
    expect(native.count("shot_request_permission")).toBe(1);
    const mins = await type(user, "Take one every", "");
    expect(stored("activity_shot_minutes")).toBe("10");
    expect(mins.value).toBe("10");
    await type(user, "Take one every", "0");
    expect(stored("activity_shot_minutes")).toBe("10");
    await type(user, "Take one every", "45");
    expect(stored("activity_shot_minutes")).toBe("45");
  });
});

describe("Autotracker", () => {
  it("shows the grace in minutes and stores what each number field is limited to", async () => {
    setStored("tracker_enabled", "1");
    setStored("tracker_stop_no_match", "1");
    setStored("tracker_grace_seconds", "90");
    const user = await openSection("Autotracker");
    await waitFor(() => expect(screen.getByLabelText("Keep it running for")).toHaveProperty("value", "2"));
    await type(user, "Keep it running for", "300");
    expect(stored("tracker_grace_seconds")).toBe("14400");
    expect(screen.getByLabelText("Keep it running for")).toHaveProperty("value", "240");
    await type(user, "Only track after", "5000");
    expect(stored("tracker_min_seconds")).toBe("3600");
    expect(screen.getByRole("checkbox", { name: "Notify me about rules I haven’t written" })).toHaveProperty("checked", true);
  });

  it("disables the grace unless both switches are on, and the separate timers unless both flags are", async () => {
    setStored("tracker_parallel", "1");
    setStored("account_parallel_timers", "1");
    const user = await openSection("Autotracker");
    const separate = screen.getByRole("checkbox", { name: "Run a separate timer for each matching project, at the same time" });
    expect(screen.getByLabelText("Keep it running for")).toHaveProperty("disabled", true);
    expect(separate).toHaveProperty("checked", false);
    expect(screen.getByText(/this machine is set to one at a time/)).toBeTruthy();
    await user.click(screen.getByRole("checkbox", { name: "Enable autotracker" }));
    expect(stored("tracker_enabled")).toBe("1");
    expect(separate).toHaveProperty("disabled", true);
    await user.click(screen.getByRole("checkbox", { name: "Stop timer when no activity matches rules" }));
    expect(screen.getByLabelText("Keep it running for")).toHaveProperty("disabled", false);
  });

  it("lists rules with the project's name or id, deletes one and lets a turned-off suggestion ask again", async () => {
    native.cache.set("project", [{ id: "p1", label: "Website", sub: "Acme" }]);
    native.rules = [
      { id: "r1", term: "figma", match_mode: "phrase", project_id: "p1", position: 0 },
      { id: "r2", term: "slack", match_mode: "words", project_id: "gone", position: 1 },
    ];
    setStored("suggest_ignored", JSON.stringify([{ key: "site:github.com", label: "github.com" }, { key: "app:code", label: "Code" }]));
    const user = await openSection("Autotracker");
    await screen.findByText("Exact phrase · Website");
    expect(screen.getByText("All words · gone")).toBeTruthy();
    const slack = screen.getByText("slack").closest("li")!;
    await user.click(within(slack).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByText("slack")).toBeNull());
    expect(native.rules.map((r) => r.id)).toEqual(["r1"]);
    expect(screen.getByText("Website").closest("li")?.textContent).toContain("Website");
    const github = screen.getByText("github.com").closest("li")!;
    await user.click(within(github).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.queryByText("github.com")).toBeNull());
    expect(JSON.parse(stored("suggest_ignored")!)).toEqual([{ key: "app:code", label: "Code" }]);
  });
});

describe("Privacy & data", () => {
  beforeEach(() => {
    native.apps = [
      { app_key: "chrome", app: "chrome", seconds: 45_000, blocked: false },
      { app_key: "code", app: "Code", seconds: 3600, blocked: false },
      { app_key: "steam", app: "Steam", seconds: 60, blocked: true },
    ];
  });
  const row = (name: string) => screen.getByText(name, { selector: ".trk-row-main" }).closest("li")!;

  it("excludes an application only on the second click within five seconds", async () => {
    const user = await openSection("Privacy & data", { fakeTimers: true });
    const exclude = () => within(row("chrome")).getByRole("checkbox", { name: "Exclude" }) as HTMLInputElement;
    expect(within(row("chrome")).getByText("12.50 h recorded")).toBeTruthy();
    await user.click(exclude());
    expect(exclude().checked).toBe(false);
    expect(within(row("chrome")).getByText(/Click Exclude again to confirm\./)).toBeTruthy();
    expect(native.count("activity_block_app")).toBe(0);
    await act(() => {
      vi.advanceTimersByTime(5001);
    });
    expect(within(row("chrome")).getByText("12.50 h recorded")).toBeTruthy();
    await user.click(exclude());
    expect(native.count("activity_block_app")).toBe(0);
    await user.click(exclude());
    // vi.waitFor moves the fake clock as it polls.
    await vi.waitFor(() => expect(exclude().checked).toBe(true));
    expect(native.calls.find((c) => c.cmd === "activity_block_app")?.args).toEqual({ appKey: "chrome", app: "chrome", blocked: true });
    const unblock = within(row("Steam")).getByRole("checkbox", { name: "Exclude" }) as HTMLInputElement;
    await user.click(unblock);
    await vi.waitFor(() => expect(unblock.checked).toBe(false));
    expect(native.count("activity_block_app")).toBe(2);
  });

  it("arms each guard for its own button: arming one and clicking another deletes nothing", async () => {
    const user = await openSection("Privacy & data");
    await user.click(within(row("Code")).getByRole("checkbox", { name: "Exclude" }));
    await user.click(screen.getByRole("button", { name: "Delete all screenshots" }));
    expect(screen.queryByText(/Click Exclude again/)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Delete all recorded activity" }));
    expect(screen.getByRole("button", { name: "Delete all screenshots" })).toBeTruthy();
    await user.click(within(row("Code")).getByRole("checkbox", { name: "Exclude" }));
    expect(native.count("shots_clear_all") + native.count("activity_clear_all") + native.count("activity_block_app")).toBe(0);
    await user.click(screen.getByRole("button", { name: "Delete all recorded activity" }));
    await user.click(screen.getByRole("button", { name: "Click again to delete everything recorded" }));
    await waitFor(() => expect(screen.queryByText("chrome")).toBeNull());
    expect(native.count("activity_clear_all")).toBe(1);
    expect(native.count("shots_clear_all")).toBe(1);
    expect(screen.getByText("Steam")).toBeTruthy();
  });

  it("filters by name anywhere, case-insensitive, and by chip", async () => {
    const user = await openSection("Privacy & data");
    await user.type(screen.getByRole("searchbox", { name: "Search applications" }), "CHR");
    expect(screen.getAllByRole("listitem").map((li) => li.querySelector(".trk-row-main")?.textContent)).toEqual(["chrome"]);
    await user.clear(screen.getByRole("searchbox"));
    await user.click(screen.getByRole("button", { name: "Excluded" }));
    expect(screen.getByRole("button", { name: "Excluded" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getAllByRole("listitem").map((li) => li.querySelector(".trk-row-main")?.textContent)).toEqual(["Steam"]);
    await user.type(screen.getByRole("searchbox"), "zzz");
    expect(screen.getByText("No applications found.")).toBeTruthy();
  });

  it("renders names from window titles as text", async () => {
    native.apps = [{ app_key: "x", app: "<img src=x onerror=alert(1)>", seconds: 1, blocked: false }];
    await openSection("Privacy & data");
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
  });
});

describe("Browsers", () => {
  const browser = (over: Partial<BrowserInfo>): BrowserInfo => ({
    id: "chrome",
    name: "Google Chrome",
    family: "chromium",
    installed: true,
    connected: false,
    installUrl: "",
    storeless: false,
    appKey: "chrome",
    bundled: false,
    ...over,
  });

  it("connects, says when nothing was registered, and disconnects", async () => {
    native.browsers = [browser({}), browser({ id: "edge", name: "Edge", installed: false })];
    const user = await openSection("Browsers");
    expect(screen.queryByText("Edge")).toBeNull();
    expect(screen.getByText("Not set up")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await screen.findByText("Nothing was registered — this browser has nowhere to put it.");
    native.on("bridge_connect", () => {
      native.browsers = [browser({ connected: true })];
      return null;
    });
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await screen.findByText("Set up. Install the extension too if you have not already.");
    expect(screen.getByText("Set up · no page reported yet")).toBeTruthy();
    native.fail("bridge_disconnect", "Permission denied (os error 13)");
    await user.click(screen.getByRole("button", { name: "Disconnect" }));
    await screen.findByText("Permission denied (os error 13)");
  });

  it("says a browser reports pages when the last tab came from it", async () => {
    native.browsers = [browser({ connected: true })];
    native.on("bridge_last_tab", () => ({ app_key: "chrome", url: "https://example.com", title: "x", at: 1 }));
    await openSection("Browsers");
    await screen.findByText("Set up · reporting pages");
  });
});
