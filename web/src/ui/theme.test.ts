import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../native/bridge";
import { FakeNative } from "../testing/fakeNative";
import { readTheme, resetThemeWatch, setTheme, watchTheme } from "./theme";

const flush = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const root = () => document.documentElement.getAttribute("data-theme");

let native: FakeNative;
beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  resetThemeWatch();
  native = new FakeNative().install();
});
afterEach(() => setBridge(null));

describe("first frame", () => {
  const html = readFileSync(resolve(__dirname, "../../index.html"), "utf8");
  const inline = /<script>([\s\S]*?)<\/script>/.exec(html)![1];
  const run = () => new Function(inline)();

  it("is a classic script in the head, before the module", () => {
    expect(html.indexOf("<script>")).toBeLessThan(html.indexOf("</head>"));
    expect(html).toContain('<meta name="color-scheme" content="light dark" />');
  });

  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", null],
    ["Dark", null],
    [null, null],
  ])("a stored copy %j pins %j", (copy, pinned) => {
    if (copy !== null) localStorage.setItem("theme", copy);
    run();
    expect(root()).toBe(pinned);
  });

  it("swallows a web view that refuses storage", () => {
    const get = Storage.prototype.getItem;
    Storage.prototype.getItem = () => {
      throw new Error("SecurityError");
    };
    try {
      expect(run).not.toThrow();
      expect(root()).toBeNull();
    } finally {
      Storage.prototype.getItem = get;
    }
  });
});

describe("theme setting", () => {
  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", "system"],
    ["purple", "system"],
    [undefined, "system"],
  ])("a stored %j reads as %s and rewrites the copy", async (stored, theme) => {
    if (stored !== undefined) native.meta.set("setting:theme", stored);
    localStorage.setItem("theme", "dark");
    expect(await readTheme()).toBe(theme);
    expect(localStorage.getItem("theme")).toBe(theme);
  });

  it("reads a failed call as no value", async () => {
    native.fail("setting_get", "The local store is unavailable.");
    expect(await readTheme()).toBe("system");
  });

  it("corrects a copy that disagrees with the store, then follows theme-changed", async () => {
    localStorage.setItem("theme", "dark");
    document.documentElement.setAttribute("data-theme", "dark");
    native.meta.set("setting:theme", "light");
    watchTheme();
    await flush();
    expect(root()).toBe("light");
    expect(localStorage.getItem("theme")).toBe("light");
    await native.emit("theme-changed", "dark");
    expect(root()).toBe("dark");
    await native.emit("theme-changed", "nonsense");
    expect(root()).toBeNull();
  });

  it("a choice applies at once, is stored, and reaches every window", async () => {
    watchTheme();
    await flush();
    setTheme("dark");
    expect(root()).toBe("dark");
    expect(localStorage.getItem("theme")).toBe("dark");
    await flush();
    expect(native.meta.get("setting:theme")).toBe("dark");
    expect(native.emitted).toContainEqual({ event: "theme-changed", payload: "dark" });
    setTheme("system");
    expect(root()).toBeNull();
  });

  it("ignores every failure of a choice", async () => {
    native.fail("setting_set", "no");
    native.emit = () => Promise.reject("gone");
    expect(() => setTheme("light")).not.toThrow();
    await flush();
    expect(root()).toBe("light");
  });
});

describe("style sheet", () => {
  const css = readFileSync(resolve(__dirname, "styles.css"), "utf8");
  it.each([
    ["--bg", "#e8e8e8", "#0c0c0c"],
    ["--bg-sunk", "#f8f8f8", "#282828"],
    ["--bg-raised", "#ffffff", "#181818"],
    ["--bg-hover", "#f8f8f8", "#282828"],
    ["--bg-active", "#e8e8e8", "#383838"],
    ["--fg", "#000000", "#c8c8c8"],
    ["--title", "#000000", "#ffffff"],
    ["--fg-muted", "#585858", "#989898"],
    ["--fg-subtle", "#585858", "#787878"],
    ["--border", "#ededed", "#383838"],
    ["--border-strong", "#d8d8d8", "#585858"],
    ["--accent", "#0064dc", "#3881ff"],
    ["--accent-ring", "#0064dc", "#3881ff"],
    ["--danger", "#e5002a", "#ff1a44"],
    ["--warn", "#b3781a", "#e0b050"],
    ["--success", "#008200", "#00a800"],
    ["--field-fill", "#f8f8f8", "#282828"],
    ["--field-line", "#e4e4e4", "#383838"],
    ["--btn-fill", "#e8e8e8", "#383838"],
    ["--btn-fill-hover", "#f7f7f7", "#3f3f3f"],
    ["--shadow-1", "rgb(0 0 0 / 3%)", "rgb(0 0 0 / 40%)"],
    ["--shadow-2", "rgb(0 0 0 / 5%)", "rgb(0 0 0 / 45%)"],
    ["--shadow-3", "rgb(0 0 0 / 8%)", "rgb(0 0 0 / 55%)"],
  ])("%s is %s in light and %s in dark, with both fallbacks", (token, light, dark) => {
    expect(css).toContain(`${token}: light-dark(${light}, ${dark});`);
    expect(css).toContain(`${token}: ${light};`);
    expect(css).toContain(`${token}: ${dark};`);
  });
});
