import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "../testing/fakeNative";
import { invoke, setBridge, standIn, type NativeBridge } from "./bridge";
import { entryConflict, entriesOutbox, settingGet } from "./commands";
import { subscribe } from "./events";
import { newLocalId } from "./localId";
import {
  openAppNames,
  openTabs,
  overlapTimerId,
  parallelTimersAllowed,
  readEntryPresets,
  readSuggestSnoozed,
  settings,
  writeEntryPresets,
} from "./settings";

afterEach(() => setBridge(null));

describe("calls", () => {
  it("reject with the command's plain text and pass keys in camel case", async () => {
    const native = new FakeNative().install();
    native.fail("setting_get", "The local store is unavailable.");
    await expect(settingGet("theme")).rejects.toBe("The local store is unavailable.");
    await entriesOutbox();
    await entryConflict("e1", "nope", 3);
    expect(native.calls.slice(1)).toEqual([
      { cmd: "entries_outbox", args: { limit: 50 } },
      { cmd: "entry_conflict", args: { id: "e1", message: "nope", rev: 3 } },
    ]);
  });

  it("turn a thrown error into its text and reject as text without a shell", async () => {
    setBridge({
      invoke: () => Promise.reject(new Error("boom")),
      listen: () => Promise.reject("x"),
      emit: () => Promise.resolve(),
    });
    await expect(invoke("anything")).rejects.toBe("boom");
    setBridge(null);
    await expect(invoke("anything")).rejects.toEqual(expect.any(String));
  });
});

describe("standIn", () => {
  it.each([
    ["entry", "main", "?entry=automation-2", "entry"],
    ["entry", "automation-1", "?entry=automation-2", "automation-2"],
    ["main", "automation-2", "?main=automation-1", "automation-1"],
    ["main", "automation-2", "?main=settings", "main"],
    ["settings", "automation-2", "?settings=automation-1", "settings"],
    ["entry", "automation-1", "", "entry"],
  ])("%s from %s with %j goes to %s", (label, self, search, to) => {
    expect(standIn(label, self, search)).toBe(to);
  });
});

describe("subscribe", () => {
  function slowBridge() {
    let register!: () => void;
    const stop = vi.fn(() => {
      throw new Error("already gone");
    });
    let handler: ((p: unknown) => void) | null = null;
    const bridge: NativeBridge = {
      invoke: () => Promise.resolve(null),
      emit: () => Promise.resolve(),
      listen: (_e, h) =>
        new Promise((resolve) => {
          handler = h;
          register = () => resolve(stop);
        }),
    };
    return { bridge, stop, register: () => register(), fire: (p: unknown) => handler?.(p) };
  }

  it("unregisters as soon as a late registration completes when stopped before", async () => {
    const slow = slowBridge();
    setBridge(slow.bridge);
    const seen: unknown[] = [];
    const off = subscribe("hotkey", (p) => seen.push(p));
    off();
    slow.fire(1); // delivered by the shell before the registration settled
    slow.register();
    await Promise.resolve();
    await Promise.resolve();
    expect(slow.stop).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([]);
  });

  it("delivers while active; stopping twice, with a failing unlisten, is harmless", async () => {
    const slow = slowBridge();
    setBridge(slow.bridge);
    const seen: unknown[] = [];
    const off = subscribe("hotkey", (p) => seen.push(p));
    slow.register();
    await Promise.resolve();
    await Promise.resolve();
    slow.fire("a");
    off();
    off();
    slow.fire("b");
    expect(seen).toEqual(["a"]);
    expect(slow.stop).toHaveBeenCalledTimes(1);
  });
});

describe("settings", () => {
  it.each([
    ["idle_minutes", undefined, () => settings.idleMinutes(), 10],
    ["idle_minutes", "", () => settings.idleMinutes(), 10],
    ["idle_minutes", "0", () => settings.idleMinutes(), 10],
    ["idle_minutes", "abc", () => settings.idleMinutes(), 10],
    ["idle_minutes", "25", () => settings.idleMinutes(), 25],
    ["activity_shot_minutes", "0", () => settings.activityShotMinutes(), 10],
    ["tracker_grace_seconds", undefined, () => settings.trackerGraceSeconds(), 600],
    ["tracker_grace_seconds", "", () => settings.trackerGraceSeconds(), 600],
    ["tracker_grace_seconds", "soon", () => settings.trackerGraceSeconds(), 0],
    ["tracker_grace_seconds", "30", () => settings.trackerGraceSeconds(), 30],
    ["tracker_min_seconds", "x", () => settings.trackerMinSeconds(), 0],
    ["suggest_notify", undefined, () => settings.suggestNotify(), true],
    ["suggest_notify", "0", () => settings.suggestNotify(), false],
    ["suggest_notify", "false", () => settings.suggestNotify(), true],
    ["stop_on_quit", "true", () => settings.stopOnQuit(), false],
    ["stop_on_quit", "1", () => settings.stopOnQuit(), true],
    ["theme", "Dark", () => settings.theme(), "system"],
    ["theme", "dark", () => settings.theme(), "dark"],
    ["activity_group", "weird", () => settings.activityGroup(), "dynamic"],
    ["activity_detail", undefined, () => settings.activityDetail(), "apps"],
    ["autotracker_parallel_ids", "a,,b", () => settings.autotrackerParallelIds(), ["a", "b"]],
  ])("%s = %j reads as %j", async (key, value, read, expected) => {
    const native = new FakeNative().install();
    if (value !== undefined) native.meta.set(`setting:${key}`, value);
    expect(await read()).toEqual(expected);
  });

  it("read failures as the defaults", async () => {
    const native = new FakeNative().install();
    native.meta.set("setting:account_parallel_timers", "1");
    native.meta.set("setting:multiple_timers", "1");
    expect(await parallelTimersAllowed()).toBe(true);
    native.fail("setting_get", "The local store is unavailable.");
    expect(await parallelTimersAllowed()).toBe(false);
    native.meta.delete("setting:multiple_timers");
    expect(await parallelTimersAllowed()).toBe(false);
    native.fail("setting_get", "x");
    expect(await settings.idleMinutes()).toBe(10);
    native.meta.set("setting:autotracker_overlap_id", "");
    expect(await overlapTimerId()).toBeNull();
  });

  it("keep only well-formed elements of JSON lists", async () => {
    const native = new FakeNative().install();
    native.meta.set(
      "setting:suggest_snoozed",
      JSON.stringify([{ key: "a", until: "soon" }, { key: "b", until: 5, times: 1 }, null, 7, [1]]),
    );
    expect(await readSuggestSnoozed()).toEqual([{ key: "b", until: 5, times: 1 }]);
    native.meta.set("setting:entry_presets", "{not json");
    expect(await readEntryPresets()).toEqual([]);
    await writeEntryPresets([{ id: "x", project_id: "p1", seconds: 60 }]);
    expect(await readEntryPresets()).toEqual([{ id: "x", project_id: "p1", seconds: 60 }]);
    native.meta.set("setting:entry_presets", '{"id":"x"}');
    expect(await readEntryPresets()).toEqual([]);
  });

  it("tell an unknown list of open applications from an empty one", async () => {
    const native = new FakeNative().install();
    native.fail("activity_open_apps", "no").fail("bridge_open_tabs", "no");
    expect(await openAppNames()).toBeNull();
    expect(await openTabs()).toEqual([]);
    native.on("activity_open_apps", () => []);
    expect(await openAppNames()).toEqual([]);
  });
});

describe("newLocalId", () => {
  it("has ten characters of time and sixteen random ones from the alphabet", () => {
    const a = newLocalId(1_700_000_000_123);
    const b = newLocalId(1_700_000_000_123);
    expect(a).toHaveLength(26);
    expect(a).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
    expect(a.slice(0, 10)).toBe(b.slice(0, 10));
    expect(a).not.toBe(b);
    expect(newLocalId(0).slice(0, 10)).toBe("0000000000");
    expect(newLocalId(1_700_000_000_124) > newLocalId(1_700_000_000_123)).toBe(true);
    expect(newLocalId(31).slice(0, 10)).toBe("000000000Z");
    expect(newLocalId(32).slice(0, 10)).toBe("0000000010");
  });
});
