// A fake native side answering what the settings screen asks for.
import { cleanup } from "@testing-library/preact";
import { vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { AppListRow, BrowserInfo, TrackerRule } from "../native/types";
import { resetSessionCache } from "../sync/session";
import { FakeNative } from "../testing/fakeNative";

export interface SettingsFake extends FakeNative {
  rules: TrackerRule[];
  apps: AppListRow[];
  browsers: BrowserInfo[];
  goto: { tab: string; term: string | null; newRule: boolean } | null;
  update: { version: string } | null | "fail";
}

export function settingsFake(): SettingsFake {
  const n = new FakeNative() as SettingsFake;
  n.rules = [];
  n.apps = [];
  n.browsers = [];
  n.goto = null;
  n.update = null;
  n.on("idle_seconds", () => 0)
    .on("plugin:autostart|is_enabled", () => false)
    .on("plugin:autostart|enable", () => null)
    .on("plugin:autostart|disable", () => null)
    .on("plugin:app|version", () => "1.0.45")
    .on("plugin:opener|open_url", () => null)
    .on("plugin:updater|check", () => {
      if (n.update === "fail") throw "Could not reach the update server.";
      return n.update;
    })
    .on("update_mode", () => "unattended")
    .on("set_hotkey", (a) => void n.meta.set("setting:hotkey", a.accelerator as string))
    .on("set_show_hotkey", (a) => void n.meta.set("setting:show_hotkey", a.accelerator as string))
    .on("set_dock_icon", (a) => void n.meta.set("setting:dock_icon", a.visible ? "1" : "0"))
    .on("open_get_started", () => null)
    .on("take_settings_goto", () => {
      const g = n.goto;
      n.goto = null;
      return g;
    })
    .on("activity_support", () => ({ foreground: true, titles: true, input: true }))
    .on("shot_support", () => true)
    .on("activity_request_permission", () => null)
    .on("shot_request_permission", () => null)
    .on("tracker_rules", () => [...n.rules].sort((a, b) => (a.position ?? 0) - (b.position ?? 0)))
    .on("tracker_rule_save", (a) => {
      const rule = a.rule as TrackerRule;
      n.rules = [...n.rules.filter((r) => r.id !== rule.id), rule];
      return null;
    })
    .on("tracker_rule_delete", (a) => {
      n.rules = n.rules.filter((r) => r.id !== a.id);
      return null;
    })
    .on("activity_app_list", () => n.apps.map((a) => ({ ...a })))
    .on("activity_block_app", (a) => {
      n.apps = n.apps.map((x) => (x.app_key === a.appKey ? { ...x, blocked: a.blocked as boolean } : x));
      return null;
    })
    .on("activity_clear_all", () => {
      n.apps = n.apps.filter((a) => a.blocked);
      return null;
    })
    .on("shots_clear_all", () => null)
    .on("bridge_browsers", () => n.browsers.map((b) => ({ ...b })))
    .on("bridge_last_tab", () => null)
    .on("bridge_open_tabs", () => [])
    .on("bridge_connect", () => null)
    .on("bridge_disconnect", () => null)
    .on("bridge_open_install", () => null)
    .on("activity_open_apps", () => [])
    .on("activity_for_range", () => []);
  return n;
}

/** Before each test: a fresh fake installed, no cached session, the network offline. */
export function installSettingsFake(): SettingsFake {
  const n = settingsFake();
  n.install();
  resetSessionCache();
  vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("offline"))));
  return n;
}

/** After each test: undoes installSettingsFake and any fake timers. */
export function removeSettingsFake(): void {
  cleanup();
  setBridge(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
}
