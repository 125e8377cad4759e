export type Screen = "settings" | "getstarted" | "welcome" | "entry" | "notify" | "update" | "timer";

const NAMED: readonly Screen[] = ["settings", "getstarted", "welcome", "entry", "notify", "update"];

/** The screen for a page address's `window` parameter; values are compared exactly. */
export function screenFor(search: string): Screen {
  const value = new URLSearchParams(search).get("window");
  return NAMED.find((s) => s === value) ?? "timer";
}

/** Windows that take the popover's transparent, card-like look. */
export function isPopover(screen: Screen): boolean {
  return screen === "entry" || screen === "notify" || screen === "timer";
}
