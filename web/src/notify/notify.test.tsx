import { act, render, screen } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { Bubble } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { NotifyWindow } from "./NotifyWindow";

const bubble = (id: string, extra: Partial<Bubble> = {}): Bubble => ({
  id,
  kind: `k-${id}`,
  title: `Title ${id}`,
  body: `Body ${id}`,
  actions: [],
  fadeMs: null,
  ...extra,
});

let native: FakeNative;
let queue: Bubble[];
beforeEach(() => {
  queue = [];
  native = new FakeNative().install();
  native.on("notifications", () => queue);
  for (const cmd of ["notify_dismiss", "notify_action", "notify_resize"]) native.on(cmd, () => null);
});
afterEach(() => {
  setBridge(null);
  vi.useRealTimers();
});

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

describe("NotifyWindow", () => {
  it("shows the queue with its buttons and reports presses", async () => {
    const user = userEvent.setup();
    queue = [
      bubble("n0", {
        title: "<img src=x onerror=alert(1)>Slack",
        actions: [
          { id: "start", label: "Start timer", primary: true, target: "timer" },
          { id: "later", label: "Not now", primary: false, target: null },
        ],
      }),
    ];
    render(<NotifyWindow />);
    await flush();
    expect(screen.getByText("<img src=x onerror=alert(1)>Slack")).toBeTruthy();
    expect(document.querySelector("img")).toBeNull();
    const start = screen.getByRole("button", { name: "Start timer" });
    expect(start.className).toBe("btn btn--primary");
    expect(screen.getByRole("button", { name: "Not now" }).className).toBe("btn");
    await user.click(start);
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(native.calls.filter((c) => c.cmd.startsWith("notify_") && c.cmd !== "notify_resize")).toEqual([
      { cmd: "notify_action", args: { id: "n0", action: "start" } },
      { cmd: "notify_dismiss", args: { id: "n0" } },
    ]);
    expect(native.calls.some((c) => c.cmd === "notify_resize")).toBe(true);
  });

  it("dismisses a fading bubble when its time is up, restarting for a replacement, and keeps others", async () => {
    vi.useFakeTimers();
    queue = [bubble("n0", { fadeMs: 10_000 }), bubble("n1")];
    render(<NotifyWindow />);
    await flush();
    await act(async () => {
      vi.advanceTimersByTime(6_000);
    });
    // The same kind comes back under a new id: its card and its timer start afresh.
    await act(async () => {
      await native.emit("notifications", [bubble("n2", { kind: "k-n0", fadeMs: 10_000 }), bubble("n1")]);
    });
    await act(async () => {
      vi.advanceTimersByTime(6_000);
    });
    const dismissed = () => native.calls.filter((c) => c.cmd === "notify_dismiss").map((c) => c.args.id);
    expect(dismissed()).toEqual([]);
    await act(async () => {
      vi.advanceTimersByTime(4_000);
    });
    expect(dismissed()).toEqual(["n2"]);
    await act(async () => {
      vi.advanceTimersByTime(60_000);
    });
    expect(dismissed()).toEqual(["n2"]);
  });

  it("replaces the cards with each payload and reports the new height", async () => {
    queue = [bubble("n0"), bubble("n1")];
    let height = 0;
    const proto = HTMLElement.prototype.getBoundingClientRect;
    HTMLElement.prototype.getBoundingClientRect = function () {
      return { height: this.classList.contains("bubbles") ? height : 0 } as DOMRect;
    };
    try {
      height = 120.2;
      render(<NotifyWindow />);
      await flush();
      expect(screen.getAllByRole("status")).toHaveLength(2);
      height = 60.5;
      await act(async () => {
        await native.emit("notifications", [bubble("n1")]);
      });
      expect(screen.getAllByRole("status").map((s) => s.querySelector(".title")!.textContent)).toEqual(["Title n1"]);
      const heights = native.calls.filter((c) => c.cmd === "notify_resize").map((c) => c.args.height);
      expect(heights).toContain(121);
      expect(heights[heights.length - 1]).toBe(61);
    } finally {
      HTMLElement.prototype.getBoundingClientRect = proto;
    }
  });

  it("treats a failed read as an empty queue", async () => {
    native.on("notifications", () => Promise.reject("no"));
    render(<NotifyWindow />);
    await flush();
    expect(screen.queryAllByRole("status")).toHaveLength(0);
  });
});
