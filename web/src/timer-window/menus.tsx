// The two menus of the timer screen: an entry's right-click menu and the presets.
import { render, type ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { formatHours } from "../time/days";
import type { PresetRow } from "./presets";

function useEscape(handler: () => void) {
  const ref = useRef(handler);
  ref.current = handler;
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        ref.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

/**
 * A menu over the whole window with its backdrop. It lives beside the screen, not in it: the
 * popover's card sizes and animates its own blocks, and a menu inside it would take its width.
 * (A root of its own: preact/compat's portal would also change what onChange means everywhere.)
 */
function Layer({ onClose, children }: { onClose: () => void; children: ComponentChildren }) {
  const [host] = useState(() => document.createElement("div"));
  useLayoutEffect(() => {
    document.body.appendChild(host);
    return () => {
      render(null, host);
      host.remove();
    };
  }, [host]);
  useLayoutEffect(() => {
    render(
      <>
        <div
          class="ctx-backdrop"
          onClick={onClose}
          onContextMenu={(e) => {
            e.preventDefault();
            onClose();
          }}
        />
        {children}
      </>,
      host,
    );
  });
  return null;
}

/** Where a menu of the measured size goes: at the wanted point, at least 8 px inside the window. */
function placeInWindow(x: number, y: number, width: number, height: number) {
  return {
    left: Math.max(8, Math.min(x, window.innerWidth - width - 8)),
    top: Math.max(8, Math.min(y, window.innerHeight - height - 8)),
  };
}

export interface EntryMenuProps {
  x: number;
  y: number;
  running: boolean;
  presetExists: boolean;
  onEdit: () => void;
  onSavePreset: () => void;
  onDelete: () => void;
  onClose: () => void;
}

export function EntryContextMenu(p: EntryMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [armed, setArmed] = useState(false);
  const [pos, setPos] = useState({ left: p.x, top: p.y });

  useLayoutEffect(() => {
    const el = menu.current;
    if (el) setPos(placeInWindow(p.x, p.y, el.offsetWidth, el.offsetHeight));
  }, [p.x, p.y, armed]);

  useEscape(() => (armed ? setArmed(false) : p.onClose()));

  const presetTip = p.running
    ? "The clock is still going — stop it first, so the preset keeps a finished duration"
    : p.presetExists
      ? "The footer already has this exact preset"
      : undefined;

  return (
    <Layer onClose={p.onClose}>
      <div ref={menu} class="ctx-menu" role="menu" style={{ left: `${pos.left}px`, top: `${pos.top}px` }}>
        <button type="button" role="menuitem" class="row" onClick={p.onEdit}>
          Edit
        </button>
        <button
          type="button"
          role="menuitem"
          class="row"
          disabled={p.running || p.presetExists}
          title={presetTip}
          onClick={p.onSavePreset}
        >
          {p.presetExists && !p.running ? "Already a preset" : "Save as preset"}
        </button>
        <button
          type="button"
          role="menuitem"
          class={`row ctx-menu-danger${armed ? " ctx-menu-danger--armed" : ""}`}
          disabled={p.running}
          title={p.running ? "The clock is still going — stop it first" : undefined}
          onClick={() => (armed ? p.onDelete() : setArmed(true))}
        >
          {armed ? "Click again to delete" : "Delete"}
        </button>
      </div>
    </Layer>
  );
}

export interface PresetMenuProps {
  anchor: DOMRect;
  rows: PresetRow[];
  onUse: (id: string) => void;
  onRemove: (id: string) => void;
  onClose: () => void;
}

export function PresetMenu(p: PresetMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: p.anchor.left, top: p.anchor.top });

  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    setPos({
      left: Math.max(8, Math.min(p.anchor.left, window.innerWidth - el.offsetWidth - 8)),
      top: Math.max(8, p.anchor.top - el.offsetHeight - 6),
    });
  }, [p.rows.length, p.anchor]);

  useEscape(p.onClose);

  return (
    <Layer onClose={p.onClose}>
      <div ref={menu} class="preset-menu" role="menu" style={{ left: `${pos.left}px`, top: `${pos.top}px` }}>
        {p.rows.length === 0 ? (
          <div class="empty preset-empty">Right-click an entry and choose “Save as preset”.</div>
        ) : (
          p.rows.map((r) => (
            <div key={r.id} class="preset-row">
              <button
                type="button"
                role="menuitem"
                class="row preset-use"
                title={r.second ? `${r.label}\n${r.second}` : r.label}
                onClick={() => p.onUse(r.id)}
              >
                <span class="preset-text">
                  <span class="preset-label">{r.label}</span>
                  {r.second !== "" && <span class="preset-sub">{r.second}</span>}
                </span>
                <span class="preset-hours">{formatHours(r.seconds)}</span>
              </button>
              <button
                type="button"
                class="btn btn--icon preset-x"
                aria-label={`Remove preset ${r.label}`}
                onClick={() => p.onRemove(r.id)}
              >
                ×
              </button>
            </div>
          ))
        )}
      </div>
    </Layer>
  );
}
