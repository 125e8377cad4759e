import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../native/bridge";
import { FakeNative } from "../testing/fakeNative";
import { FatalBoundary } from "./App";
import { editingKey } from "./behaviours";
import { FATAL_HEADLINE, isScrollbarClick, showFatalOverlay } from "./fatal";
import { isPopover, screenFor } from "./route";
import { startWindow } from "./start";

let native: FakeNative;
beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  document.body.className = "";
  native = new FakeNative().install();
});
afterEach(() => {
  // startWindow draws with Preact itself, out of reach of Testing Library's cleanup.
  const root = document.getElementById("root");
  if (root) render(null, root);
  setBridge(null);
});

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("routing", () => {
  it.each([
    ["", "timer", true],
    ["?window=main", "timer", true],
    ["?window=Settings", "timer", true],
    ["?window=settings", "settings", false],
    ["?window=getstarted", "getstarted", false],
    ["?window=welcome", "welcome", false],
    ["?window=update", "update", false],
    ["?window=entry", "entry", true],
    ["?window=notify", "notify", true],
  ])("%j shows %s (popover %s)", (search, screen, popover) => {
    expect(screenFor(search)).toBe(screen);
    expect(isPopover(screenFor(search))).toBe(popover);
  });

  it("marks the popover body and draws into the root", () => {
    startWindow();
    expect(document.body.classList.contains("window--popover")).toBe(true);
    expect(document.querySelector("#root main")).not.toBeNull();
  });
});

describe("fatal report", () => {
  it("shows the first failure only, and stores it", async () => {
    showFatalOverlay("A promise was rejected and nothing caught it.", "Not signed in.");
    showFatalOverlay("An error was thrown.", new Error("second"));
    const pre = document.getElementById("fatal-overlay")!;
    const text = `${FATAL_HEADLINE}\n\nA promise was rejected and nothing caught it.\n\nNot signed in.`;
    expect(pre.tagName).toBe("PRE");
    expect(pre.textContent).toBe(text);
    expect(pre.getAttribute("style")).toContain("z-index:2147483647");
    expect(document.querySelectorAll("#fatal-overlay")).toHaveLength(1);
    await flush();
    expect(native.meta.get("setting:last_fatal")).toBe(text);
  });

  it("shows an error object with its name, message and stack, and survives a failing store", () => {
    native.fail("setting_set", "The local store is unavailable.");
    const err = new TypeError("bad");
    showFatalOverlay("An error was thrown.", err);
    expect(document.getElementById("fatal-overlay")!.textContent).toBe(
      `${FATAL_HEADLINE}\n\nAn error was thrown.\n\nTypeError: bad\n\n${err.stack}`,
    );
  });

  it("reports an unhandled rejection and a render failure", async () => {
    startWindow();
    const event = new Event("unhandledrejection") as Event & { reason?: unknown };
    event.reason = "Quorvia refused the request (500).";
    window.dispatchEvent(event);
    expect(document.getElementById("fatal-overlay")!.textContent).toContain(
      "A promise was rejected and nothing caught it.\n\nQuorvia refused the request (500).",
    );

    document.body.innerHTML = '<div id="root"></div>';
    function Broken(): never {
      throw new Error("render failed");
    }
    render(
      <FatalBoundary>
        <Broken />
      </FatalBoundary>,
      document.getElementById("root")!,
    );
    await flush();
    expect(document.getElementById("fatal-overlay")!.textContent).toMatch(/Component stack:.*\n\nError: render failed/s);
  });
});

describe("document behaviours", () => {
  it("cancel the context menu and the keyboard reload", () => {
    startWindow();
    const menu = new MouseEvent("contextmenu", { cancelable: true, bubbles: true });
    document.body.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    for (const init of [{ key: "r", ctrlKey: true }, { key: "R", ctrlKey: true, shiftKey: true }, { key: "r", metaKey: true }]) {
      const press = new KeyboardEvent("keydown", { ...init, cancelable: true, bubbles: true });
      document.body.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
    }
    const plain = new KeyboardEvent("keydown", { key: "r", cancelable: true, bubbles: true });
    document.body.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
  });

  it.each([
    [{ key: "z", metaKey: true }, true, "undo"],
    [{ key: "z", metaKey: true, shiftKey: true }, true, "redo"],
    [{ key: "z", metaKey: true, ctrlKey: true }, true, null],
    [{ key: "y", metaKey: true }, true, null],
    [{ key: "z", ctrlKey: true }, false, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, false, "redo"],
    [{ key: "y", ctrlKey: true }, false, "redo"],
    [{ key: "y", ctrlKey: true, shiftKey: true }, false, null],
    [{ key: "z", ctrlKey: true, altKey: true }, false, null],
    [{ key: "z", metaKey: true }, false, null],
  ])("%j on mac=%s means %s", (init, mac, expected) => {
    const e = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...init };
    expect(editingKey(e, mac)).toBe(expected);
  });

  it("tells a press on a scroll bar", () => {
    const el = document.createElement("div");
    el.style.borderLeftWidth = "2px";
    el.style.borderTopWidth = "2px";
    el.style.borderStyle = "solid";
    Object.defineProperty(el, "clientWidth", { value: 100 });
    Object.defineProperty(el, "clientHeight", { value: 50 });
    el.getBoundingClientRect = () => ({ left: 10, top: 20, right: 125, bottom: 85, width: 115, height: 65, x: 10, y: 20, toJSON: () => ({}) });
    document.body.appendChild(el);
    expect(isScrollbarClick(el, 112, 30)).toBe(false);
    expect(isScrollbarClick(el, 113, 30)).toBe(true);
    expect(isScrollbarClick(el, 50, 72)).toBe(false);
    expect(isScrollbarClick(el, 50, 73)).toBe(true);
  });
});

describe("closing the window", () => {
  it("asks the shell to close the calling window", async () => {
    const { closeCurrentWindow } = await import("../native/bridge");
    let closed = 0;
    native.close = async () => {
      closed++;
    };
    closeCurrentWindow();
    expect(closed).toBe(1);
  });
});
