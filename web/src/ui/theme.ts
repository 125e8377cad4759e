// The theme setting and how it reaches every window. The store holds the truth; local storage
// keeps a copy only so that the inline script in index.html can pin the first frame.
import { emit } from "../native/bridge";
import { settingGet, settingSet } from "../native/commands";
import { subscribe } from "../native/events";

export type Theme = "light" | "dark" | "system";

export const THEME_KEY = "theme";
export const THEME_EVENT = "theme-changed";

/** Anything but "light" or "dark" follows the desktop. */
export function normaliseTheme(value: unknown): Theme {
  return value === "light" || value === "dark" ? value : "system";
}

function storeCopy(theme: Theme): void {
  try {
    localStorage.setItem(THEME_KEY, theme);
  } catch {
    // A web view that refuses storage starts in the desktop's scheme; the store corrects it.
  }
}

export async function readTheme(): Promise<Theme> {
  let value: unknown = null;
  try {
    value = await settingGet(THEME_KEY);
  } catch {
    value = null;
  }
  const theme = normaliseTheme(value);
  storeCopy(theme);
  return theme;
}

export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

let watching = false;

/** Each window calls this once at start: later changes arrive as "theme-changed". */
export function watchTheme(): void {
  if (watching) return;
  watching = true;
  const reconcile = () => {
    readTheme().then(applyTheme, () => undefined);
  };
  try {
    subscribe<unknown>(THEME_EVENT, (payload) => applyTheme(normaliseTheme(payload)), reconcile);
  } catch {
    reconcile();
  }
}

/** The settings screen's choice: this window at once, the store, then every window. */
export function setTheme(theme: Theme): void {
  applyTheme(theme);
  storeCopy(theme);
  settingSet(THEME_KEY, theme).catch(() => undefined);
  emit(THEME_EVENT, theme).catch(() => undefined);
}

/** For tests: lets the next `watchTheme` subscribe again. */
export function resetThemeWatch(): void {
  watching = false;
}
