import { describe, expect, it } from "vitest";
import { acceleratorFromKeyEvent, formatAccelerator, keyLabel, platformOf, recorderKey, type KeyDownLike } from "./accelerator";

describe("formatAccelerator", () => {
  it.each([
    ["Ctrl+Alt+T", "Ctrl+Alt+T", "Ctrl+Alt+T"],
    ["CmdOrCtrl+Shift+E", "Ctrl+Shift+E", "Ctrl+Shift+E"],
    ["Shift+Ctrl+KeyK", "Ctrl+Shift+K", "Ctrl+Shift+K"],
    ["Cmd+Alt+Digit1", "Alt+Win+1", "Alt+Super+1"],
    ["Super+Meta+Command+KeyK", "Win+K", "Super+K"],
    ["Ctrl+Alt+ArrowUp", "Ctrl+Alt+↑", "Ctrl+Alt+↑"],
    ["Ctrl+Numpad5", "Ctrl+Num 5", "Ctrl+Num 5"],
    ["Alt+F12", "Alt+F12", "Alt+F12"],
    ["ctrl+ctrl+a", "Ctrl+a", "Ctrl+a"],
    ["control+option+Space", "Ctrl+Alt+Space", "Ctrl+Alt+Space"],
    ["CommandOrControl++Backslash", "Ctrl+\\", "Ctrl+\\"],
    ["", "", ""],
    ["   ", "", ""],
  ])("%j reads %j on Windows and %j on Linux", (text, windows, linux) => {
    expect(formatAccelerator(text, "windows")).toBe(windows);
    expect(formatAccelerator(text, "linux")).toBe(linux);
  });

  it.each([
    ["Escape", "Esc"],
    ["NumpadEnter", "↩"],
    ["Quote", "'"],
    ["Backquote", "`"],
    ["keyt", "T"],
    ["Digit0", "0"],
    ["f5", "F5"],
    ["F123", "F123"],
    ["KeyAB", "KeyAB"],
    ["PageDown", "PageDown"],
  ])("keyLabel %j is %j", (part, label) => {
    expect(keyLabel(part)).toBe(label);
  });

  it("tells the platform from the user agent", () => {
    expect(platformOf("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15")).toBe("linux");
    expect(platformOf("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")).toBe("windows");
    expect(platformOf("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe("mac");
  });
});

const key = (code: string, mods: Partial<KeyDownLike> = {}, k = code): KeyDownLike => ({
  key: k,
  code,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("recording", () => {
  it.each([
    [key("ShiftLeft", { shiftKey: true }, "Shift"), null],
    [key("MetaRight", { metaKey: true }, "Meta"), null],
    [key("OSLeft", {}, "Super"), null],
    [key("KeyA", {}, "a"), null],
    [key("KeyA", { shiftKey: true }, "A"), "Shift+KeyA"],
    [key("KeyK", { metaKey: true, altKey: true }, "k"), "Cmd+Alt+KeyK"],
    [key("Digit1", { shiftKey: true, metaKey: true, ctrlKey: true, altKey: true }, "!"), "Cmd+Ctrl+Alt+Shift+Digit1"],
    [key("F5", { ctrlKey: true }), "Ctrl+F5"],
  ])("%o gives %j", (e, accelerator) => {
    expect(acceleratorFromKeyEvent(e)).toBe(accelerator);
  });

  it.each([
    ["a lone modifier keeps recording", key("ShiftLeft", { shiftKey: true }, "Shift"), { recording: true, accelerator: null }],
    ["a key without modifier keeps recording", key("KeyA", {}, "a"), { recording: true, accelerator: null }],
    ["Escape cancels", key("Escape"), { recording: false, accelerator: null }],
    ["Ctrl+Escape cancels too", key("Escape", { ctrlKey: true }), { recording: false, accelerator: null }],
    ["a combination ends recording", key("KeyT", { ctrlKey: true, altKey: true }, "t"), { recording: false, accelerator: "Ctrl+Alt+KeyT" }],
  ])("%s", (_name, e, step) => {
    expect(recorderKey(e)).toEqual(step);
  });

  it("counts a held logo key that the event does not flag", () => {
    expect(recorderKey(key("KeyK", { altKey: true }, "k"), true)).toEqual({ recording: false, accelerator: "Cmd+Alt+KeyK" });
    expect(recorderKey(key("KeyK", {}, "k"), true)).toEqual({ recording: false, accelerator: "Cmd+KeyK" });
  });
});
