// The week: day totals in a strip, the selected day's entries, and the footer actions.
import { useState } from "preact/hooks";
import { dayLabel, dayLetters, formatHours, weekDays } from "../time/days";
import type { DayTotals, WeekRow } from "./week";

export interface WeekViewProps {
  today: string;
  anchor: string;
  selected: string;
  totals: DayTotals;
  rows: WeekRow[];
  presetCount: number;
  onSelectDay: (day: string) => void;
  onPrevWeek: () => void;
  onNextWeek: () => void;
  onToday: () => void;
  onResume: (row: WeekRow) => void;
  onStop: (row: WeekRow) => void;
  onAdd: () => void;
  onPresets: (rect: DOMRect) => void;
  onEntryMenu: (row: WeekRow, x: number, y: number) => void;
  onEntryEdit: (row: WeekRow) => void;
  onSettings: () => void;
  /** Only when the week summary is offered. */
  onSummary?: () => Promise<unknown>;
}

function Padlock() {
  return (
    <svg class="wv-lock" width="14" height="14" viewBox="0 0 14 14" role="img" aria-label="Locked">
      <rect x="2.5" y="6" width="9" height="6.5" rx="1.5" fill="currentColor" />
      <path d="M4.5 6V4.5a2.5 2.5 0 0 1 5 0V6" fill="none" stroke="currentColor" stroke-width="1.4" />
    </svg>
  );
}

export function WeekView(p: WeekViewProps) {
  const days = weekDays(p.anchor);
  const letters = dayLetters();
  const weekTotal = days.reduce((sum, d) => sum + (p.totals[d] ?? 0), 0);
  const [summarising, setSummarising] = useState(false);
  const onToday = p.selected === p.today && p.anchor === p.today;

  const summary = () => {
    if (!p.onSummary) return;
    setSummarising(true);
    p.onSummary()
      .catch(() => undefined)
      .finally(() => setSummarising(false));
  };

  return (
    <section class="weekview">
      <div class="wv-top">
        <div class="wv-heading">
          <span class="wv-day-label">{dayLabel(p.selected, p.today)}</span>
          <span class="wv-week-total">{formatHours(weekTotal)} this week</span>
        </div>
        {p.onSummary && (
          <button type="button" class="btn wv-summary" disabled={summarising} onClick={summary}>
            {summarising ? "Generating…" : "Summary"}
          </button>
        )}
        <button type="button" class={`btn wv-today${onToday ? " wv-today--off" : ""}`} onClick={p.onToday}>
          Today
        </button>
      </div>
      <div class="wv-strip">
        <button type="button" class="btn btn--icon wv-nav" aria-label="Previous week" onClick={p.onPrevWeek}>
          ‹
        </button>
        {days.map((d, i) => (
          <button
            key={d}
            type="button"
            class={`wv-day${d === p.selected ? " wv-day--on" : ""}`}
            aria-pressed={d === p.selected}
            onClick={() => p.onSelectDay(d)}
          >
            <span class={`wv-day-letter${d === p.today ? " wv-day-letter--today" : ""}`}>{letters[i]}</span>
            <span class="wv-day-hours">{formatHours(p.totals[d] ?? 0)}</span>
          </button>
        ))}
        <button type="button" class="btn btn--icon wv-nav" aria-label="Next week" onClick={p.onNextWeek}>
          ›
        </button>
      </div>
      <div class="wv-list" data-drag="no">
        {p.rows.length === 0 ? (
          <div class="empty">Nothing logged {p.selected === p.today ? "today" : "this day"}.</div>
        ) : (
          p.rows.map((row) => (
            <div
              key={row.id}
              class={`wv-row${row.running ? " wv-row--running" : ""}${row.locked ? " wv-row--locked" : ""}`}
              onContextMenu={(e) => {
                e.preventDefault();
                if (!row.locked) p.onEntryMenu(row, e.clientX, e.clientY);
              }}
              onDblClick={(e) => {
                if (row.locked || (e.target instanceof Element && e.target.closest(".wv-act"))) return;
                p.onEntryEdit(row);
              }}
            >
              <div class="wv-row-text">
                {row.company !== "" && <div class="wv-company">{row.company}</div>}
                <div
                  class="wv-project"
                  title={row.activity !== "" ? `${row.project} · ${row.activity}` : row.project}
                >
                  {row.project}
                  {row.activity !== "" && <span class="wv-activity"> · {row.activity}</span>}
                </div>
                {row.notes !== "" && (
                  <div class="wv-notes" title={row.notes}>
                    {row.notes}
                  </div>
                )}
              </div>
              <div class="wv-side">
                <span class="wv-hours">{formatHours(row.seconds)}</span>
                {row.running ? (
                  <button type="button" class="btn btn--icon wv-act wv-stop" aria-label="Stop" onClick={() => p.onStop(row)}>
                    ■
                  </button>
                ) : row.locked ? (
                  <Padlock />
                ) : p.selected === p.today ? (
                  <button type="button" class="btn btn--icon wv-act wv-resume" aria-label="Resume" onClick={() => p.onResume(row)}>
                    ▶
                  </button>
                ) : null}
              </div>
            </div>
          ))
        )}
      </div>
      <div class="foot wv-foot">
        <button type="button" class="btn btn--accent" onClick={p.onAdd}>
          + Add
        </button>
        <button
          type="button"
          class="btn preset-btn"
          onClick={(e) => p.onPresets((e.currentTarget as HTMLElement).getBoundingClientRect())}
        >
          Presets{p.presetCount > 0 ? ` (${p.presetCount})` : ""} ▾
        </button>
        <span class="wv-foot-gap" />
        <button type="button" class="btn btn--icon" aria-label="Settings" title="Settings" onClick={p.onSettings}>
          ⚙
        </button>
      </div>
    </section>
  );
}
