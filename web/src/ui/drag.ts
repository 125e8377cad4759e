// Window-drag regions: a press on the region's empty ground moves the window; controls, text and
// parts marked data-drag="no" keep their own behaviour.
import { invoke } from "../native/bridge";

const NOT_DRAGGABLE = 'button, input, textarea, select, a, label, [role="button"], [data-drag="no"]';

export function startDragFrom(e: MouseEvent): void {
  if (e.button !== 0 || e.detail > 1) return;
  const target = e.target;
  if (!(target instanceof Element) || target.closest(NOT_DRAGGABLE)) return;
  invoke("plugin:window|start_dragging").catch(() => undefined);
}
