// The shell's own operations, answered by the shell rather than the command handler.
import { invoke } from "./bridge";

export const appVersion = () => invoke<string>("plugin:app|version");
export const windowIsVisible = () => invoke<boolean>("plugin:window|is_visible");
export const windowIsFocused = () => invoke<boolean>("plugin:window|is_focused");
export const autostartIsEnabled = () => invoke<boolean>("plugin:autostart|is_enabled");
export const autostartEnable = () => invoke<null>("plugin:autostart|enable");
export const autostartDisable = () => invoke<null>("plugin:autostart|disable");
export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

/** Focus changes of the current window: true when gained, false when lost. */
export function onFocusChanged(handler: (focused: boolean) => void): () => void {
  const gained = () => handler(true);
  const lost = () => handler(false);
  window.addEventListener("focus", gained);
  window.addEventListener("blur", lost);
  return () => {
    window.removeEventListener("focus", gained);
    window.removeEventListener("blur", lost);
  };
}
