// Accelerator text: modifier names and one key name joined with "+", as the native key grab reads it.

export const DEFAULT_HOTKEY = "Ctrl+Alt+T";
export const DEFAULT_SHOW_HOTKEY = "CmdOrCtrl+Shift+E";

export type Platform = "mac" | "windows" | "linux";

export function platformOf(userAgent: string): Platform {
  if (/Mac|iPhone|iPad/.test(userAgent)) return "mac";
  if (/Win/.test(userAgent)) return "windows";
  return "linux";
}

export const currentPlatform = (): Platform =>
  platformOf(typeof navigator === "undefined" ? "" : navigator.userAgent);

const KEY_NAMES: Record<string, string> = {
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
  escape: "Esc",
  enter: "↩",
  numpadenter: "↩",
  space: "Space",
  backspace: "⌫",
  delete: "Del",
  tab: "Tab",
  minus: "-",
  equal: "=",
  bracketleft: "[",
  bracketright: "]",
  backslash: "\\",
  semicolon: ";",
  quote: "'",
  backquote: "`",
  comma: ",",
  period: ".",
  slash: "/",
};

export function keyLabel(part: string): string {
  const k = part.toLowerCase();
  const named = KEY_NAMES[k];
  if (named !== undefined) return named;
  let m = /^key([a-z])$/.exec(k);
  if (m) return m[1].toUpperCase();
  m = /^digit([0-9])$/.exec(k);
  if (m) return m[1];
  m = /^numpad([0-9])$/.exec(k);
  if (m) return `Num ${m[1]}`;
  if (/^f[0-9]{1,2}$/.test(k)) return part.toUpperCase();
  return part;
}

type Modifier = "ctrl" | "alt" | "shift" | "win";

const MODIFIERS: Record<string, Modifier> = {
  cmd: "win",
  command: "win",
  super: "win",
  meta: "win",
  ctrl: "ctrl",
  control: "ctrl",
  cmdorctrl: "ctrl",
  commandorcontrol: "ctrl",
  alt: "alt",
  option: "alt",
  shift: "shift",
};

/**
 * The readable label of an accelerator: modifiers in the order Ctrl, Alt, Shift and the logo key,
 * then the keys. The logo key reads "Win" on Windows and "Super" elsewhere, as the desktop names it.
 */
export function formatAccelerator(text: string, platform: Platform = currentPlatform()): string {
  if (text.trim() === "") return "";
  const held = new Set<Modifier>();
  const keys: string[] = [];
  for (const piece of text.split("+")) {
    if (piece === "") continue;
    const mod = MODIFIERS[piece.toLowerCase()];
    if (mod) held.add(mod);
    else keys.push(keyLabel(piece));
  }
  const names: Record<Modifier, string> = {
    ctrl: "Ctrl",
    alt: "Alt",
    shift: "Shift",
    win: platform === "windows" ? "Win" : "Super",
  };
  const parts = (["ctrl", "alt", "shift", "win"] as const).filter((m) => held.has(m)).map((m) => names[m]);
  if (keys.length > 0) parts.push(keys.join("+"));
  return parts.join("+");
}

export interface KeyDownLike {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const LONE_MODIFIERS = new Set([
  "ShiftLeft",
  "ShiftRight",
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "MetaLeft",
  "MetaRight",
  // WebKitGTK's codes for the Super (logo) keys.
  "OSLeft",
  "OSRight",
]);

/** The logo key's codes; WebKitGTK reports Super under these and holds no modifier flag for it. */
export const LOGO_KEYS = new Set(["MetaLeft", "MetaRight", "OSLeft", "OSRight"]);

/**
 * Recorded accelerator text for a key-down, or null for a lone modifier or a key without one.
 * `logoHeld` says a logo key is down when the event itself does not carry it.
 */
export function acceleratorFromKeyEvent(e: KeyDownLike, logoHeld = false): string | null {
  if (LONE_MODIFIERS.has(e.code) || e.code === "") return null;
  const mods: string[] = [];
  if (e.metaKey || logoHeld) mods.push("Cmd");
  if (e.ctrlKey) mods.push("Ctrl");
  if (e.altKey) mods.push("Alt");
  if (e.shiftKey) mods.push("Shift");
  if (mods.length === 0) return null;
  return [...mods, e.code].join("+");
}

export type RecorderStep = { recording: boolean; accelerator: string | null };

/** What a key-down does while the recorder is recording. */
export function recorderKey(e: KeyDownLike, logoHeld = false): RecorderStep {
  if (e.key === "Escape") return { recording: false, accelerator: null };
  const accelerator = acceleratorFromKeyEvent(e, logoHeld);
  return accelerator === null ? { recording: true, accelerator: null } : { recording: false, accelerator };
}
