// The one searchable drop-down. Controlled by its owner: the owner keeps whether it is open and
// the search text, and decides what a pick does.
import "./combo.css";
import type { ComponentChildren, Ref } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { startRow, type ComboGroup } from "./fuzzy";

export interface ComboBoxProps {
  ariaLabel: string;
  placeholder: string;
  searchPlaceholder: string;
  disabled?: boolean;
  value?: ComponentChildren | null;
  selectedId?: string | null;
  groups: ComboGroup[];
  open: boolean;
  query: string;
  onQuery: (query: string) => void;
  onOpen: (query: string) => void;
  onClose: () => void;
  onPick: (id: string) => void;
  short?: boolean;
  triggerRef?: Ref<HTMLButtonElement>;
  title?: string;
}

/** A key that opens the closed button: an arrow, or one typed character other than the space. */
export function openingQuery(e: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey">): string | null {
  if (e.metaKey || e.ctrlKey || e.altKey) return null;
  if (e.key === "ArrowDown" || e.key === "ArrowUp") return "";
  if (Array.from(e.key).length === 1 && e.key !== " ") return e.key;
  return null;
}

function Caret() {
  return (
    <svg class="combo-caret" width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d="M2 3.5 5 6.5 8 3.5" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  );
}

export function ComboBox(props: ComboBoxProps) {
  const { open, query, groups, selectedId } = props;
  const wrap = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const rows = groups.flatMap((g) => g.items);
  const button = useRef<HTMLButtonElement | null>(null);
  const setButton = (el: HTMLButtonElement | null) => {
    button.current = el;
    const outer = props.triggerRef;
    if (typeof outer === "function") outer(el);
    else if (outer) outer.current = el;
  };
  // The row that Enter picks: where the arrows moved it, else `startRow`. Forgotten before the
  // next key whenever the list opens, closes or is filtered again.
  const [moved, setMoved] = useState<number | null>(null);
  const active = moved ?? startRow(groups, query, selectedId);
  const wasOpen = useRef(open);

  useLayoutEffect(() => setMoved(null), [open, query]);

  useLayoutEffect(() => {
    const closed = wasOpen.current && !open;
    wasOpen.current = open;
    if (open) search.current?.focus();
    // The search field left with the panel: the focus comes back to the button instead of
    // dropping to the page, unless the owner already moved it somewhere else.
    if (closed) {
      const here = document.activeElement;
      if (!here || here === document.body || wrap.current?.contains(here)) button.current?.focus();
    }
  }, [open]);

  useLayoutEffect(() => {
    if (!open || !list.current) return;
    if (query !== "") {
      list.current.scrollTop = 0;
    } else {
      const on = list.current.querySelector(".row--on");
      on?.scrollIntoView?.({ block: "nearest" });
    }
  }, [open, query]);

  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      if (wrap.current && e.target instanceof Node && !wrap.current.contains(e.target)) props.onClose();
    };
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
  }, [open, props.onClose]);

  const onTriggerKey = (e: KeyboardEvent) => {
    if (open || props.disabled) return;
    if ((e.key === "Enter" || e.key === " ") && !(e.metaKey || e.ctrlKey || e.altKey) && !e.isComposing) {
      // Opens the box, and never reaches a form around it that saves on Enter.
      e.preventDefault();
      e.stopPropagation();
      props.onOpen("");
      return;
    }
    const q = openingQuery(e);
    if (q === null) return;
    e.preventDefault();
    props.onOpen(q);
  };

  const onSearchKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (rows.length === 0) return;
      const next = e.key === "ArrowDown" ? Math.min(rows.length - 1, active + 1) : Math.max(0, active - 1);
      setMoved(next);
      list.current?.querySelectorAll<HTMLElement>(".combo-list .row")[next]?.scrollIntoView?.({ block: "nearest" });
    } else if (e.key === "Enter" && !e.isComposing) {
      e.preventDefault();
      e.stopPropagation();
      const row = rows[Math.min(active, rows.length - 1)];
      if (row) props.onPick(row.id);
    } else if (e.key === "Escape") {
      // Closes only the box, never the window or form around it.
      e.preventDefault();
      e.stopPropagation();
      props.onClose();
    }
  };

  let index = -1;
  return (
    <div ref={wrap} class={`combo-wrap${props.short ? " combo-wrap--short" : ""}${open ? " combo-wrap--open" : ""}`}>
      <button
        ref={setButton}
        type="button"
        class="fld combo"
        aria-label={props.ariaLabel}
        aria-expanded={open}
        aria-haspopup="listbox"
        title={props.title}
        disabled={props.disabled}
        onClick={() => (open ? props.onClose() : props.onOpen(""))}
        onKeyDown={onTriggerKey}
      >
        {props.value ?? <span class="combo-placeholder">{props.placeholder}</span>}
        <Caret />
      </button>
      {open && (
        <div class="combo-panel">
          <input
            ref={search}
            type="search"
            class="fld combo-search"
            placeholder={props.searchPlaceholder}
            aria-label={props.searchPlaceholder}
            value={query}
            autocomplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellcheck={false}
            onInput={(e) => props.onQuery((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={onSearchKey}
          />
          <div ref={list} class="combo-groups" role="listbox" aria-label={props.ariaLabel}>
            {groups.length === 0 ? (
              <div class="empty">No match.</div>
            ) : (
              groups.map((g) => (
                <div key={g.key} role="group" aria-label={g.header} class={g.header === undefined ? "combo-bare" : undefined}>
                  {g.header !== undefined && <div class="combo-group">{g.header}</div>}
                  <div class="combo-list">
                    {g.items.map((item) => {
                      index++;
                      const on = item.id === selectedId;
                      const hot = index === active;
                      return (
                        <button
                          key={item.id}
                          type="button"
                          role="option"
                          aria-selected={on}
                          tabIndex={-1}
                          class={`row${on ? " row--on" : ""}${hot ? " row--hot" : ""}`}
                          title={item.label}
                          onMouseDown={(e) => e.preventDefault()}
                          onClick={() => props.onPick(item.id)}
                        >
                          {item.label}
                        </button>
                      );
                    })}
                  </div>
                </div>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}

/** How owners show a project: company · name, the company only when there is one. */
export function ProjectValue({ label, sub }: { label: string; sub?: string }) {
  return (
    <span class="combo-value" title={sub ? `${sub} · ${label}` : label}>
      {sub ? (
        <>
          <span class="combo-sub">{sub}</span>
          <span class="combo-dot"> · </span>
        </>
      ) : null}
      <span class="combo-label">{label}</span>
    </span>
  );
}

export function ActivityValue({ name }: { name: string }) {
  return (
    <span class="combo-value">
      <span class="combo-label">{name}</span>
    </span>
  );
}
