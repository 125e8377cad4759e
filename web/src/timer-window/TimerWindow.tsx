// The tray popover: the running timers, the synchronisation status and the week. The main window
// is never reloaded, so this screen and its loops run for the program's whole life.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  cacheGet,
  entriesForDay,
  entrySave,
  hideWindow,
  openGetStarted,
  openSettings,
  openUpdate,
  openWelcome,
  trayText as setTrayText,
  windowDetached,
} from "../native/commands";
import { subscribe } from "../native/events";
import { newLocalId } from "../native/localId";
import { readEntryPresets, readFlag, writeEntryPresets, type EntryPreset } from "../native/settings";
import { onFocusChanged } from "../native/shell";
import type { CacheRow, Entry } from "../native/types";
import { forceRefreshPicker } from "../sync/picker";
import { discardEntry, resendEntry, SyncSchedule, type SyncStatus } from "../sync/scheduler";
import { UnreadableAnswerError } from "../sync/service";
import { hasSession } from "../sync/session";
import { SyncPanel } from "../sync/SyncPanel";
import { createTimerOps, isRunning, rollOverDay, type TimerOps, type TimerState } from "../timer/operations";
import { addDays, formatHours, weekDays } from "../time/days";
import { startDragFrom } from "../ui/drag";
import { isUndoKey } from "./edits";
import { useEntryLinks } from "./entryLinks";
import { createEntryWrites, textOf } from "./entryWrites";
import { useFormRequest } from "./formRequest";
import { generateWeekSummary } from "../summary/weekSummary";
import { EntryContextMenu, PresetMenu } from "./menus";
import { startAutomation } from "../autotracker/automation";
import { currentPlatform } from "../settings/accelerator";
import { checkForUpdate, updateCheckInterval } from "../update/update";
import { addPreset, hasPreset, presetFromEntry, presetRows, removePreset, type Labels } from "./presets";
import { liveDayTotals, weekRows, type DayTotals, type WeekRow } from "./week";
import { WeekView } from "./WeekView";
import "./timer.css";

/** The clock reads in hours with two decimals, never as minutes and seconds. */
export const clockText = (start: number, now: number) => formatHours(Math.max(0, now - start));

export function trayText(shown: Entry | null, lastEnded: Entry | null, now: number, today: string): string {
  if (shown && shown.started_at != null) return clockText(shown.started_at, now);
  if (lastEnded && lastEnded.started_at != null && lastEnded.ended_at != null && lastEnded.spent_on === today) {
    return formatHours(lastEnded.seconds ?? 0);
  }
  return "0.00";
}

const ignore = () => undefined;

function inTextField(): boolean {
  const el = document.activeElement as HTMLElement | null;
  return !!el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable);
}

function replayEntering(): void {
  const body = document.body;
  body.classList.remove("window--entering");
  void body.offsetWidth;
  body.classList.add("window--entering");
}

interface View {
  today: string;
  selected: string;
  anchor: string;
}

interface LabelCache extends Labels {
  tasks: Map<string, CacheRow>;
  tickets: Map<string, CacheRow>;
}

const emptyLabels = (): LabelCache => ({ projects: new Map(), activities: new Map(), tasks: new Map(), tickets: new Map() });
const byId = (rows: CacheRow[]) => new Map(rows.map((r) => [r.id, r]));

export interface TimerWindowProps {
  /** The timer operations; one instance for the window's life. */
  ops?: TimerOps;
}

export function TimerWindow(props: TimerWindowProps) {
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const ops = useMemo(() => props.ops ?? createTimerOps({ onSignedOut: () => setSignedIn(false) }), []);
  const [ts, setTs] = useState<TimerState>(ops.state);
  const [onboarded, setOnboarded] = useState(true);
  const [activityOn, setActivityOn] = useState(false);
  const [now, setNow] = useState(ops.now());
  const [labels, setLabels] = useState<LabelCache>(emptyLabels);
  const [detached, setDetached] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  // What a manual picker refresh that failed adds to the shown status until the next pass.
  const [forced, setForced] = useState<Partial<SyncStatus> | null>(null);
  const [view, setView] = useState<View>(() => {
    const t = ops.today();
    return { today: t, selected: t, anchor: t };
  });
  const [week, setWeek] = useState<{ totals: DayTotals; entries: Entry[] }>({ totals: {}, entries: [] });
  const [presets, setPresets] = useState<EntryPreset[]>([]);
  const [menu, setMenu] = useState<{ entry: Entry; x: number; y: number } | null>(null);
  const [presetAnchor, setPresetAnchor] = useState<DOMRect | null>(null);

  const writes = useMemo(() => createEntryWrites(ops), []);
  const { setForm, closeFor } = useFormRequest(writes.saveForm, ops.now, view.today);
  const live = useRef({ signedIn, ts });
  live.current = { signedIn, ts };
  const schedule = useMemo(() => new SyncSchedule({ refresh: () => ops.refreshStatus().catch(ignore) }), []);

  useEffect(() => ops.subscribe(setTs), []);
  useEffect(() => {
    setForced(null);
  }, [ts.status]);

  const showError = (e: unknown) => ops.setError(textOf(e));

  // Settings and the sign-in check, at load, on focus and on every "session-changed".
  const readSettings = () => {
    const answer = (on: boolean) => {
      if (!on) ops.clearStatus();
      setSignedIn(on);
    };
    hasSession().then(
      (on) => answer(on === true),
      () => answer(false),
    );
    readFlag("onboarding_done").then(setOnboarded, ignore);
    readFlag("activity_enabled").then(setActivityOn, ignore);
  };

  useEntryLinks(({ day, seed }) => {
    setView((v) => ({ ...v, selected: day, anchor: day }));
    setForm({ day, entry: null, seed });
  });

  const refreshPicker = async () => {
    setRefreshing(true);
    try {
      if (await forceRefreshPicker()) ops.reloadTimers().catch(ignore);
      else setForced({ offline: true });
    } catch (e) {
      setForced(e instanceof UnreadableAnswerError ? { unreadable: true } : { offline: true });
    } finally {
      setRefreshing(false);
    }
  };

  // Load.
  useEffect(() => {
    ops.load().catch(ignore);
    readSettings();
    windowDetached().then((d) => setDetached(d === true), ignore);
    readEntryPresets().then(setPresets, ignore);
    replayEntering();
    const offs = [
      subscribe("hotkey", () => {
        const { ts: state } = live.current;
        if (state.primary && isRunning(state.primary)) {
          ops.stopTimer().catch(ignore);
          return;
        }
        ops.startsParallel().then((parallel) => ops.startTimer(state.startTemplate, "", parallel), ignore);
      }),
      subscribe("refresh-picker", () => void refreshPicker()),
      subscribe("session-changed", readSettings),
      subscribe<boolean>("detached", (d) => setDetached(d === true)),
      subscribe("window-shown", replayEntering),
      subscribe<boolean>("window-framed", (f) => document.body.classList.toggle("window--framed", f === true)),
      subscribe<boolean>("anchor-below", (b) => document.body.classList.toggle("window--above", b === false)),
      subscribe<number>("anchor-right", (n) => {
        if (typeof n === "number") document.documentElement.style.setProperty("--anchor-right", `${n}px`);
      }),
      onFocusChanged((focused) => {
        schedule.setFocused(focused);
        if (focused) readSettings();
      }),
    ];
    const cardWidth = () => {
      const w = document.documentElement.clientWidth;
      if (w > 0) document.body.style.setProperty("--card-w", `${w}px`);
    };
    cardWidth();
    window.addEventListener("resize", cardWidth);
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "r") {
        e.preventDefault();
        void refreshPicker();
      } else if (isUndoKey(e, currentPlatform() === "mac") && !inTextField()) {
        e.preventDefault();
        void writes.undoLast();
      }
    };
    window.addEventListener("keydown", onKey);
    // The autotracker, reminder, idle prompt and suggestions run beside the screen.
    offs.push(startAutomation(ops, { signedIn: () => live.current.signedIn === true }));
    const checkUpdate = () => {
      checkForUpdate().then((update) => update && openUpdate().catch(ignore), ignore);
    };
    checkUpdate();
    const updates = setInterval(checkUpdate, updateCheckInterval);
    offs.push(() => clearInterval(updates));
    const roll = setInterval(() => setView((v) => rollOverDay(v, ops.today())), 60_000);
    return () => {
      offs.forEach((off) => off());
      window.removeEventListener("resize", cardWidth);
      window.removeEventListener("keydown", onKey);
      clearInterval(roll);
      schedule.dispose();
    };
  }, []);

  useEffect(() => {
    document.body.classList.toggle("window--detached", detached);
    document.body.classList.toggle("window--attached", !detached);
  }, [detached]);

  useEffect(() => {
    schedule.setSignedIn(signedIn === true);
  }, [signedIn]);

  useEffect(() => {
    if (signedIn === true && !onboarded) {
      openGetStarted().catch(ignore);
      hideWindow().catch(ignore);
    }
  }, [signedIn, onboarded]);

  const primary = ts.primary && isRunning(ts.primary) ? ts.primary : null;
  const shown = primary ?? ts.parallel[0] ?? null;

  useEffect(() => {
    schedule.setTimerRunning(primary !== null);
  }, [primary !== null]);

  // The clock ticks while a shown timer has a start.
  const ticking = shown !== null && shown.started_at != null;
  useEffect(() => {
    if (!ticking) return;
    setNow(ops.now());
    const t = setInterval(() => setNow(ops.now()), 1000);
    return () => clearInterval(t);
  }, [ticking]);

  const tray = trayText(shown, ts.lastEnded, now, view.today);
  useEffect(() => {
    setTrayText(tray, shown !== null).catch(ignore);
  }, [tray, shown !== null]);

  // The label cache, at sign-in and on every reload.
  useEffect(() => {
    if (signedIn !== true) return;
    let on = true;
    Promise.all([cacheGet("project"), cacheGet("inactive_project"), cacheGet("activity"), cacheGet("task"), cacheGet("ticket")]).then(
      ([p, ip, a, tk, tc]) =>
        on && setLabels({ projects: byId([...p, ...ip]), activities: byId(a), tasks: byId(tk), tickets: byId(tc) }),
      ignore,
    );
    return () => {
      on = false;
    };
  }, [signedIn, ts.reloadCount]);

  // The week's entries.
  useEffect(() => {
    if (signedIn !== true) return;
    let on = true;
    const days = weekDays(view.anchor);
    Promise.all(days.map((d) => entriesForDay(d).catch(() => [] as Entry[]))).then((lists) => {
      if (!on) return;
      const totals: DayTotals = {};
      days.forEach((d, i) => (totals[d] = lists[i].reduce((s, e) => s + (e.seconds ?? 0), 0)));
      const at = days.indexOf(view.selected);
      setWeek({ totals, entries: at >= 0 ? lists[at] : [] });
    });
    return () => {
      on = false;
    };
  }, [signedIn, view.anchor, view.selected, ts.reloadCount]);

  const running = [...(primary ? [primary] : []), ...ts.parallel];
  const rows = weekRows(week.entries, labels, now);
  const totals = liveDayTotals(week.totals, running, now);
  const status = forced ? { ...ts.status, ...forced } : ts.status;
  const currentWeek = weekDays(view.today)[0] === weekDays(view.anchor)[0];
  const entryOf = (row: WeekRow) => week.entries.find((e) => e.id === row.id);
  const label = (e: Entry) => labels.projects.get(e.project_id)?.label ?? e.project_id;

  const savePresets = (next: EntryPreset[]) => {
    setPresets(next);
    writeEntryPresets(next).catch(ignore);
  };

  const usePreset = async (id: string) => {
    setPresetAnchor(null);
    const p = presets.find((x) => x.id === id);
    if (!p) return;
    try {
      await entrySave({
        id: newLocalId(),
        project_id: p.project_id,
        activity_id: (p.activity_id as string | null | undefined) ?? null,
        task_id: null,
        ticket_id: null,
        spent_on: view.selected,
        seconds: p.seconds,
        notes: typeof p.notes === "string" ? p.notes : "",
        started_at: null,
        ended_at: null,
      });
      await ops.reloadTimers();
      await ops.refreshStatus();
    } catch (e) {
      showError(e);
    }
  };

  const resumeFromWeek = async (row: WeekRow) => {
    const entry = entryOf(row);
    if (!entry) return;
    const parallel = await ops.startsParallel();
    if (primary && !parallel) await ops.stopTimer();
    await ops.resumeTimer(
      { project_id: entry.project_id, activity_id: entry.activity_id ?? null, task_id: entry.task_id ?? null, ticket_id: entry.ticket_id ?? null },
      entry.notes ?? "",
      parallel,
      entry.id,
    );
  };

  if (signedIn === null) return <main class="app" />;

  return (
    <>
      <div class={`anchor-arrow${detached ? " anchor-arrow--off" : ""}`} />
      <main class="app" onMouseDown={startDragFrom}>
        {signedIn === false && (
          <header class="head head--empty">
            <div class="clock" />
          </header>
        )}
        {signedIn && primary && ts.parallel.length === 0 && (
          <header class="head">
            <div class="head-text">
              <div class="head-project" title={label(primary)}>
                {label(primary)}
              </div>
              {primary.notes ? <div class="head-notes">{primary.notes}</div> : null}
            </div>
            <div class="clock">{clockText(primary.started_at as number, now)}</div>
            <button type="button" class="btn btn--primary head-stop" onClick={() => void ops.stopTimer()}>
              Stop
            </button>
          </header>
        )}
        {signedIn && ts.parallel.length > 0 && (
          <div class="para">
            {running.map((e) => (
              <div key={e.id} class="para-row">
                <span class="para-label" title={label(e)}>
                  {label(e)}
                </span>
                <span class="clock clock--sm">{e.started_at != null ? clockText(e.started_at, now) : "0.00"}</span>
                <button type="button" class="btn para-stop" onClick={() => void ops.stopTimer(undefined, e)}>
                  Stop
                </button>
              </div>
            ))}
          </div>
        )}
        {ts.error && (
          <p class="err" role="alert">
            {ts.error}
          </p>
        )}
        {refreshing && <p class="note">Refreshing projects and activities…</p>}
        {signedIn && onboarded && (
          <>
            <SyncPanel
              status={status}
              today={view.today}
              onResend={(e) => void resendEntry(e).then(() => ops.refreshStatus(), showError)}
              onDiscard={(e) => void discardEntry(e).then(() => ops.refreshStatus(), showError)}
            />
            <WeekView
              today={view.today}
              anchor={view.anchor}
              selected={view.selected}
              totals={totals}
              rows={rows}
              presetCount={presets.length}
              onSelectDay={(d) => setView((v) => ({ ...v, selected: d }))}
              onPrevWeek={() => setView((v) => ({ ...v, anchor: addDays(v.anchor, -7), selected: addDays(v.selected, -7) }))}
              onNextWeek={() => setView((v) => ({ ...v, anchor: addDays(v.anchor, 7), selected: addDays(v.selected, 7) }))}
              onToday={() => setView((v) => ({ ...v, anchor: v.today, selected: v.today }))}
              onResume={(row) => void resumeFromWeek(row)}
              onStop={(row) => {
                const e = running.find((r) => r.id === row.id);
                if (e) void ops.stopTimer(undefined, e);
              }}
              onAdd={() => setForm({ day: view.selected, entry: null, seed: null })}
              onPresets={setPresetAnchor}
              onEntryMenu={(row, x, y) => {
                const e = entryOf(row);
                if (e) setMenu({ entry: e, x, y });
              }}
              onEntryEdit={(row) => {
                const e = entryOf(row);
                if (e) setForm({ day: e.spent_on, entry: e, seed: null });
              }}
              onSettings={() => void openSettings().catch(ignore)}
              onSummary={
activityOn && !currentWeek ? () => generateWeekSummary(view.anchor) : undefined
              }
            />
            {menu && (
              <EntryContextMenu
                x={menu.x}
                y={menu.y}
                running={isRunning(menu.entry)}
                presetExists={hasPreset(presets, presetFromEntry(menu.entry, "", now))}
                onClose={() => setMenu(null)}
                onEdit={() => {
                  setMenu(null);
                  setForm({ day: menu.entry.spent_on, entry: menu.entry, seed: null });
                }}
                onSavePreset={() => {
                  setMenu(null);
                  savePresets(addPreset(presets, presetFromEntry(menu.entry, newLocalId(), ops.now())));
                }}
                onDelete={() => {
                  const entry = menu.entry;
                  setMenu(null);
                  // An entry deleted while its form is open closes that form.
                  void writes.deleteEntry(entry, () => closeFor(entry.id));
                }}
              />
            )}
            {presetAnchor && (
              <PresetMenu
                anchor={presetAnchor}
                rows={presetRows(presets, labels)}
                onUse={(id) => void usePreset(id)}
                onRemove={(id) => savePresets(removePreset(presets, id))}
                onClose={() => setPresetAnchor(null)}
              />
            )}
          </>
        )}
        {signedIn === false && (
          <div class="onboard onboard--popover">
            <p class="note">Not signed in.</p>
            <button type="button" class="btn btn--accent" onClick={() => void openWelcome().catch(ignore)}>
              Sign in
            </button>
          </div>
        )}
      </main>
    </>
  );
}
