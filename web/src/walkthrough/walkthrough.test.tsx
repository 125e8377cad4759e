import { cleanup, render, screen, waitFor } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import { settingsFake, type SettingsFake } from "../settings/fixture";
import { GetStartedWindow } from "./GetStartedWindow";

let native: SettingsFake;
let finished: ReturnType<typeof vi.fn>;
beforeEach(() => {
  native = settingsFake();
  native.install();
  finished = vi.fn();
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

const stored = (key: string) => native.meta.get(`setting:${key}`);
const title = () => document.querySelector(".getstarted-title")?.textContent;
const buttons = () => Array.from(document.querySelectorAll(".foot button")).map((b) => b.textContent);
const dots = () => Array.from(document.querySelectorAll(".dot")).map((d) => d.classList.contains("dot--on"));

function start() {
  render(<GetStartedWindow onFinished={finished} />);
  return userEvent.setup();
}

describe("walkthrough", () => {
  it("gives every step's accent button the focus, so Enter alone goes through to the end", async () => {
    const user = start();
    const focused = () => (document.activeElement as HTMLElement).textContent;
    const seen: [string | null | undefined, string | null][] = [[title(), focused()]];
    for (let i = 0; i < 4; i++) {
      await user.keyboard("{Enter}");
      seen.push([title(), focused()]);
    }
    expect(seen).toEqual([
      ["You’re signed in", "Get started"],
      ["Set a keyboard shortcut", "Continue"],
      ["Idle detection", "Continue"],
      ["A daily reminder", "Continue"],
      ["You’re all set", "Finish"],
    ]);
    // Going back with a click, too.
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Continue" }));
    await user.keyboard("{Enter}");
    await user.keyboard("{Enter}");
    await waitFor(() => expect(finished).toHaveBeenCalledOnce());
  });

  it("Skip stores only onboarding_done, announces it and closes", async () => {
    const user = start();
    expect(title()).toBe("You’re signed in");
    expect(buttons()).toEqual(["Skip", "Get started"]);
    expect(dots()).toEqual([true, false, false, false, false]);
    await user.click(screen.getByRole("button", { name: "Skip" }));
    await waitFor(() => expect(finished).toHaveBeenCalledOnce());
    expect([...native.meta.keys()]).toEqual(["setting:onboarding_done"]);
    expect(stored("onboarding_done")).toBe("1");
    expect(native.emitted.map((e) => e.event)).toEqual(["session-changed"]);
  });

  it("steps through with the defaults, whatever is stored, and writes nothing untouched", async () => {
    native.meta.set("setting:hotkey", "Ctrl+Alt+KeyY");
    native.meta.set("setting:idle_minutes", "30");
    const user = start();
    await user.click(screen.getByRole("button", { name: "Get started" }));
    expect(title()).toBe("Set a keyboard shortcut");
    expect(screen.getByLabelText("Start/stop shortcut").textContent).toBe("Ctrl+Alt+T");
    expect(document.querySelector(".gs-art text")?.parentElement).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(buttons()).toEqual(["Skip", "Get started"]);
    await user.click(screen.getByRole("button", { name: "Get started" }));
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByLabelText("Ask about idle time after")).toHaveProperty("value", "10");
    expect(screen.getByText("minutes")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(title()).toBe("You’re all set");
    expect(buttons()).toEqual(["Back", "Finish"]);
    await user.click(screen.getByRole("button", { name: "Finish" }));
    await waitFor(() => expect(finished).toHaveBeenCalledOnce());
    expect(stored("hotkey")).toBe("Ctrl+Alt+KeyY");
    expect(stored("idle_minutes")).toBe("30");
  });

  it("records the shortcut, shows a refusal, and limits the idle minutes", async () => {
    const user = start();
    await user.click(screen.getByRole("button", { name: "Get started" }));
    const recorder = screen.getByLabelText("Start/stop shortcut");
    native.fail("set_hotkey", "already grabbed");
    await user.click(recorder);
    await user.keyboard("{Control>}{Shift>}1{/Shift}{/Control}");
    await screen.findByText("That shortcut could not be registered: already grabbed");
    expect(recorder.textContent).toBe("Ctrl+Alt+T");
    await user.click(recorder);
    await user.keyboard("{Control>}{Shift>}1{/Shift}{/Control}");
    await waitFor(() => expect(recorder.textContent).toBe("Ctrl+Shift+1"));
    expect(stored("hotkey")).toBe("Ctrl+Shift+Digit1");
    expect(document.querySelector(".gs-art")?.textContent).toContain("Ctrl+Shift+1");
    await user.click(screen.getByRole("button", { name: "Continue" }));
    const idle = screen.getByLabelText("Ask about idle time after");
    for (const [typed, value] of [["0", "10"], ["999", "240"], ["", "10"]]) {
      await user.clear(idle);
      if (typed) await user.type(idle, typed);
      await user.tab();
      expect(stored("idle_minutes")).toBe(value);
    }
  });

  it("keeps a reminder time typed before going back", async () => {
    const user = start();
    await user.click(screen.getByRole("button", { name: "Get started" }));
    for (let i = 0; i < 2; i++) await user.click(screen.getByRole("button", { name: "Continue" }));
    const remind = screen.getByLabelText("Remind me if no timer is running by");
    await user.type(remind, "17:30");
    await user.tab();
    expect(stored("remind_at")).toBe("17:30");
    await user.click(screen.getByRole("button", { name: "Back" }));
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await user.click(screen.getByRole("button", { name: "Continue" }));
    await user.click(screen.getByRole("button", { name: "Finish" }));
    await waitFor(() => expect(finished).toHaveBeenCalledOnce());
    expect(stored("remind_at")).toBe("17:30");
  });
});
