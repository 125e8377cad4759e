import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSettingsFake, removeSettingsFake, type SettingsFake } from "./fixture";
import { SettingsWindow } from "./SettingsWindow";

let native: SettingsFake;
beforeEach(() => {
  native = installSettingsFake();
});
afterEach(removeSettingsFake);

const stored = (key: string) => native.meta.get(`setting:${key}`);
const setStored = (key: string, value: string) => native.meta.set(`setting:${key}`, value);

async function open(tab?: string) {
  const user = userEvent.setup();
  render(<SettingsWindow />);
  await screen.findByRole("heading", { name: "General" });
  if (tab) {
    await user.click(screen.getByRole("button", { name: tab }));
    await screen.findByRole("heading", { name: tab });
  }
  return user;
}

describe("a fresh store", () => {
  it("shows the defaults", async () => {
    const user = await open();
    expect(screen.getByLabelText("Appearance")).toHaveProperty("value", "system");
    for (const box of screen.getAllByRole("checkbox")) expect(box).toHaveProperty("checked", false);
    expect(screen.getByRole("checkbox", { name: "Allow more than one timer at a time" })).toHaveProperty("disabled", true);
    await user.click(screen.getByRole("button", { name: "Shortcuts" }));
    expect(screen.getByLabelText("Show/hide the window").textContent).toBe("Ctrl+Shift+E");
    expect(screen.getByLabelText("Start/stop the timer").textContent).toBe("Ctrl+Alt+T");
    for (const reset of screen.getAllByRole("button", { name: "Reset to Default" })) expect(reset).toHaveProperty("disabled", true);
    await user.click(screen.getByRole("button", { name: "Idle" }));
    expect(screen.getByLabelText("Ask about idle time after")).toHaveProperty("value", "10");
  });

  it("draws an empty frame until it knows whether the person is signed in", () => {
    native.on("oauth_has_session", () => new Promise(() => undefined));
    const { container } = render(<SettingsWindow />);
    expect(container.innerHTML).toBe('<main class="app"></main>');
  });
});

describe("General", () => {
  it("writes what each control changes", async () => {
    setStored("account_parallel_timers", "1");
    const user = await open();
    await user.click(screen.getByRole("checkbox", { name: "Show icon in the taskbar" }));
    expect(native.calls.find((c) => c.cmd === "set_dock_icon")?.args).toEqual({ visible: true });
    const parallel = screen.getByRole("checkbox", { name: "Allow more than one timer at a time" });
    await waitFor(() => expect(parallel).toHaveProperty("disabled", false));
    await user.click(parallel);
    expect(stored("multiple_timers")).toBe("1");
    await user.click(screen.getByRole("checkbox", { name: "Open at login" }));
    expect(native.count("plugin:autostart|enable")).toBe(1);
    await user.selectOptions(screen.getByLabelText("Appearance"), "dark");
    expect(stored("theme")).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("keeps the several-timer box unticked and disabled while the account allows one timer", async () => {
    setStored("multiple_timers", "1");
    await open();
    const box = screen.getByRole("checkbox", { name: "Allow more than one timer at a time" });
    expect(box).toHaveProperty("checked", false);
    expect(box).toHaveProperty("disabled", true);
  });

  it("tells a failed update check from nothing found, and says nothing after the quiet check", async () => {
    const user = await open();
    const button = screen.getByRole("button", { name: "Check for Updates" });
    expect(screen.queryByText("You’re up to date.")).toBeNull();
    await user.click(button);
    await screen.findByText("You’re up to date.");
    native.update = "fail";
    await user.click(button);
    await screen.findByText("The update check failed: Could not reach the update server.");
    expect(screen.queryByText("You’re up to date.")).toBeNull();
    native.update = { version: "1.1.0" };
    await user.click(button);
    await screen.findByText(/Update available — 1\.1\.0/);
    expect(screen.queryByText(/The update check failed/)).toBeNull();
  });
});

describe("General: installing an update", () => {
  it("installs with progress, offers the restart, and says when either fails", async () => {
    native.update = { version: "1.1.0" };
    native.fail("plugin:updater|download_and_install", "signature mismatch");
    const user = await open();
    await user.click(await screen.findByRole("button", { name: "Install" }));
    await screen.findByText("The update could not be installed: signature mismatch");
    native.on("plugin:updater|download_and_install", async () => {
      await native.emit("updater:progress", { event: "Started", data: { contentLength: 200 } });
      await native.emit("updater:progress", { event: "Progress", data: { chunkLength: 100 } });
      return null;
    });
    await user.click(screen.getByRole("button", { name: "Install" }));
    await screen.findByText("Installed. Restart to finish.");
    native.fail("restart_app", "no such file");
    await user.click(screen.getByRole("button", { name: "Restart now" }));
    await screen.findByText("Quorvia Time could not restart itself: no such file. Quit it from the tray and reopen.");
  });
});

describe("General: a reload while an update installs", () => {
  it("keeps the offer when the quiet check of a focus reload finds nothing", async () => {
    native.update = { version: "1.1.0" };
    let finish!: () => void;
    native.on("plugin:updater|download_and_install", () => new Promise<null>((r) => (finish = () => r(null))));
    const user = await open();
    await user.click(await screen.findByRole("button", { name: "Install" }));
    await screen.findByText(/Updating — 1\.1\.0/);
    native.update = "fail";
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => expect(native.count("plugin:updater|check")).toBe(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.getByText(/Updating — 1\.1\.0/)).toBeTruthy();
    finish();
    await screen.findByRole("button", { name: "Restart now" });
  });
});

describe("Shortcuts", () => {
  it("registers a recorded combination and shows it", async () => {
    const user = await open("Shortcuts");
    const recorder = screen.getByLabelText("Show/hide the window");
    await user.click(recorder);
    expect(recorder.textContent).toBe("Press a key combination…");
    expect(recorder.className).toBe("btn shortcut-recorder shortcut-recorder--on");
    await user.keyboard("{Shift>}{/Shift}");
    await user.keyboard("a");
    expect(recorder.textContent).toBe("Press a key combination…");
    await user.keyboard("{Control>}{Alt>}k{/Alt}{/Control}");
    await waitFor(() => expect(recorder.textContent).toBe("Ctrl+Alt+K"));
    expect(native.calls.find((c) => c.cmd === "set_show_hotkey")?.args).toEqual({ accelerator: "Ctrl+Alt+KeyK" });
    const [resetShow] = screen.getAllByRole("button", { name: "Reset to Default" });
    expect(resetShow).toHaveProperty("disabled", false);
    await user.click(resetShow);
    await waitFor(() => expect(recorder.textContent).toBe("Ctrl+Shift+E"));
    expect(stored("show_hotkey")).toBe("CmdOrCtrl+Shift+E");
  });

  it("records Super held as WebKitGTK reports it, with no modifier flag", async () => {
    const user = await open("Shortcuts");
    const recorder = screen.getByLabelText("Show/hide the window");
    await user.click(recorder);
    fireEvent.keyDown(window, { key: "Super", code: "OSLeft" });
    fireEvent.keyDown(window, { key: "k", code: "KeyK", altKey: true });
    await waitFor(() => expect(recorder.textContent).toBe("Alt+Super+K"));
    expect(stored("show_hotkey")).toBe("Cmd+Alt+KeyK");
    fireEvent.keyUp(window, { key: "Super", code: "OSLeft" });
  });

  it("keeps the old shortcut and shows the refusal; the next success clears it", async () => {
    const user = await open("Shortcuts");
    const recorder = screen.getByLabelText("Start/stop the timer");
    native.fail("set_hotkey", "Ctrl+Alt+KeyQ is taken by another program.");
    await user.click(recorder);
    await user.keyboard("{Control>}{Alt>}q{/Alt}{/Control}");
    await screen.findByText("That shortcut could not be registered: Ctrl+Alt+KeyQ is taken by another program.");
    expect(recorder.textContent).toBe("Ctrl+Alt+T");
    await user.click(recorder);
    await user.keyboard("{Control>}{Alt>}w{/Alt}{/Control}");
    await waitFor(() => expect(recorder.textContent).toBe("Ctrl+Alt+W"));
    expect(screen.queryByText(/could not be registered/)).toBeNull();
  });

  it("holds every key while recording: Tab stays, Escape and Ctrl+Escape cancel, blur stops", async () => {
    const user = await open("Shortcuts");
    const recorder = screen.getByLabelText("Show/hide the window");
    const seen = vi.fn();
    document.addEventListener("keydown", seen);
    await user.click(recorder);
    await user.keyboard("{Tab}");
    expect(document.activeElement).toBe(recorder);
    expect(seen).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(recorder.textContent).toBe("Press a key combination…");
    await user.keyboard("{Control>}{Escape}{/Control}");
    expect(recorder.textContent).toBe("Ctrl+Shift+E");
    await user.click(recorder);
    await user.keyboard("{Escape}");
    expect(recorder.textContent).toBe("Ctrl+Shift+E");
    await user.click(recorder);
    recorder.blur();
    await waitFor(() => expect(recorder.textContent).toBe("Ctrl+Shift+E"));
    await user.keyboard("{Control>}{Alt>}k{/Alt}{/Control}");
    expect(native.count("set_show_hotkey")).toBe(0);
    document.removeEventListener("keydown", seen);
  });
});

describe("Idle", () => {
  it.each([
    ["0", "10"],
    ["500", "240"],
    ["-3", "1"],
    ["2.5", "3"],
  ])("typing %j stores %j", async (typed, value) => {
    const user = await open("Idle");
    const field = screen.getByLabelText("Ask about idle time after") as HTMLInputElement;
    await user.clear(field);
    if (typed !== "") await user.type(field, typed);
    await user.tab();
    expect(stored("idle_minutes")).toBe(value);
    expect(field.value).toBe(value);
  });

  it("clearing the field stores 10; without idle detection the field is disabled and explained", async () => {
    const user = await open("Idle");
    const field = screen.getByLabelText("Ask about idle time after") as HTMLInputElement;
    await user.clear(field);
    await user.tab();
    expect(stored("idle_minutes")).toBe("10");
    await user.click(screen.getByRole("checkbox", { name: "Stop the running timer when I quit Quorvia Time" }));
    expect(stored("stop_on_quit")).toBe("1");
    cleanup();
    native.on("idle_seconds", () => null);
    await open("Idle");
    expect(screen.getByLabelText("Ask about idle time after")).toHaveProperty("disabled", true);
    expect(screen.getByText(/Idle detection is off/)).toBeTruthy();
  });
});

describe("Reminders", () => {
  const day = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement;

  it("disables the rest while Start at is empty", async () => {
    await open("Reminders");
    expect(screen.getByLabelText("Stop at")).toHaveProperty("disabled", true);
    expect(screen.getByLabelText("How often")).toHaveProperty("disabled", true);
    expect(day("Mon").disabled).toBe(true);
  });

  it("writes the start, the interval and the days", async () => {
    setStored("remind_at", "17:00");
    const user = await open("Reminders");
    expect(["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"].every((d) => day(d).checked)).toBe(true);
    await user.click(day("Mon"));
    expect(stored("remind_days")).toBe("0,2,3,4,5,6");
    expect(day("Mon").checked).toBe(false);
    await user.selectOptions(screen.getByLabelText("How often"), "30");
    expect(stored("remind_every")).toBe("30");
    cleanup();
    setStored("remind_days", "3");
    const again = await open("Reminders");
    await again.click(day("Wed"));
    expect(stored("remind_days")).toBe("");
    expect(day("Mon").checked).toBe(true);
  });
});

describe("Account", () => {
  it("signs out and announces it, then signs in again", async () => {
    const user = await open("Account");
    expect(screen.getByText("Ada").className).toBe("set-who");
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    await screen.findByText("Not signed in.");
    expect(native.emitted.filter((e) => e.event === "session-changed")).toHaveLength(1);
    native.fail("oauth_login", "The browser was closed.");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("The browser was closed.");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText("Ada");
    expect(native.emitted.filter((e) => e.event === "session-changed")).toHaveLength(2);
  });
});

describe("settings-goto", () => {
  it("opens the Tracking tab's autotracker with a rule for the term", async () => {
    native.goto = { tab: "tracking", term: "figma", newRule: false };
    render(<SettingsWindow />);
    const dialog = await screen.findByRole("dialog", { name: "Tracking rule" });
    expect(within(dialog).getByLabelText("When app or window contains")).toHaveProperty("value", "figma");
    expect((await screen.findByRole("tab", { name: "Autotracker" })).getAttribute("aria-selected")).toBe("true");
  });

  it("ignores a tab it does not know and a target already taken", async () => {
    const user = await open("Idle");
    native.goto = { tab: "nowhere", term: null, newRule: true };
    await native.emit("settings-goto", { tab: "tracking" });
    await screen.findByRole("dialog", { name: "Tracking rule" });
    expect(screen.getByRole("heading", { name: "Idle" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await native.emit("settings-goto");
    await waitFor(() => expect(native.count("take_settings_goto")).toBe(3));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
