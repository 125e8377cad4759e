import { isScrollbarClick } from "./fatal";

export type EditingKey = "undo" | "redo" | null;

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** Which editing command a key press means, by the platform's conventions. */
export function editingKey(e: KeyLike, mac: boolean): EditingKey {
  if (e.altKey) return null;
  const modifier = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!modifier) return null;
  const key = e.key.toLowerCase();
  if (key === "z") return e.shiftKey ? "redo" : "undo";
  if (!mac && key === "y" && !e.shiftKey) return "redo";
  return null;
}

export const isMac = () => /mac/i.test(navigator.userAgent);

function inTextField(): boolean {
  const el = document.activeElement as HTMLElement | null;
  if (!el) return false;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable;
}

let installed = false;

/** Document-wide behaviours every window shares; installed once. */
export function installDocumentBehaviours(): void {
  if (installed) return;
  installed = true;
  document.addEventListener("contextmenu", (e) => e.preventDefault());
  document.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "r") e.preventDefault();
  });
  if (isMac()) {
    document.addEventListener("keydown", (e) => {
      const command = editingKey(e, true);
      if (command && inTextField()) {
        e.preventDefault();
        document.execCommand(command);
      }
    });
  }
  document.addEventListener(
    "mousedown",
    (e) => {
      if (e.target instanceof Element && isScrollbarClick(e.target, e.clientX, e.clientY)) e.stopPropagation();
    },
    true,
  );
}
