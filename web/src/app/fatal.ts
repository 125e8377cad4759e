import { settingSet } from "../native/commands";

export const FATAL_HEADLINE = "Quorvia Time could not draw this window.";

const OVERLAY_STYLE =
  "position:fixed;inset:0;z-index:2147483647;margin:0;padding:16px;font:12px/1.4 ui-monospace,SFMono-Regular,Menlo,monospace;white-space:pre-wrap;word-break:break-word;color:#C8C8C8;background:#181818;overflow:auto;box-sizing:border-box;-webkit-user-select:text;user-select:text";

function details(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}\n\n${error.stack ?? ""}`;
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}

/** The full-window report. Only a window's first report shows; this never throws. */
export function showFatalOverlay(context: string, error: unknown): void {
  try {
    if (document.getElementById("fatal-overlay")) return;
    const text = `${FATAL_HEADLINE}\n\n${context}\n\n${details(error)}`;
    const pre = document.createElement("pre");
    pre.id = "fatal-overlay";
    pre.setAttribute("style", OVERLAY_STYLE);
    pre.textContent = text;
    document.body.appendChild(pre);
    settingSet("last_fatal", text).catch(() => undefined);
  } catch {
    // The report is the last resort; nothing is left to tell.
  }
}

/** True when the point (client coordinates) lies on one of the element's scroll bars. */
export function isScrollbarClick(el: Element, x: number, y: number): boolean {
  const rect = el.getBoundingClientRect();
  const style = getComputedStyle(el);
  const borderLeft = Number.parseFloat(style.borderLeftWidth) || 0;
  const borderTop = Number.parseFloat(style.borderTopWidth) || 0;
  return x > rect.left + borderLeft + el.clientWidth || y > rect.top + borderTop + el.clientHeight;
}
