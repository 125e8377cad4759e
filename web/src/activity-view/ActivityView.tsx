import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { coveredByEntries, groupActivity, hostOf, totalSeconds, type ActivityGroup } from "../activity/group";
import { suggestionTerm } from "../activity/suggestions";
import { EntryForm, type EntryFormValues } from "../entry/EntryForm";
import {
  activityForRange,
  activityLearned,
  activityLearnPut,
  cacheGet,
  entriesForDay,
  entrySave,
  settingGet,
  settingSet,
  shotDir,
  shotSupport,
  shotsForRange,
} from "../native/commands";
import { newLocalId } from "../native/localId";
import { onFocusChanged } from "../native/shell";
import type { ActivityRow, CacheRow, Entry, ScreenshotRow, TrackerRule } from "../native/types";
import { ruleMatches } from "../timer/rules";
import { addDays, dayLabel, dayRange, formatDay, formatDuration, formatHours } from "../time/days";
import { clickSelection, clockTime, groupModeOf, screenshotUrl, selectedPositions, shotsInGroup, type Selection } from "./view";
import "./activity.css";

export interface ActivityViewProps {
  rules: TrackerRule[];
  /** Opens the tracking tab at its recording section. */
  backToTracking: () => void;
  /** Opens the rule editor with a new rule for the term. */
  trackItem: (term: string) => void;
  /** The current day; tests pin it. */
  today?: () => string;
}

interface LogForm {
  initial: EntryFormValues;
  from: number;
  to: number;
  appKey: string;
}

const MODES = [
  ["dynamic", "Natural gaps"],
  ["fixed15", "15-minute blocks"],
  ["item", "Same item, whole day"],
] as const;
const GAP_SECONDS = 30;
const empty = <T,>(): T[] => [];

const todayOf = () => formatDay(new Date());

/** The settings screen's activity tab: one day's recorded activity, grouped, with its screenshots. */
export function ActivityView(props: ActivityViewProps) {
  const today = (props.today ?? todayOf)();
  const [day, setDay] = useState(today);
  const [mode, setMode] = useState<"dynamic" | "fixed15" | "item">("dynamic");
  const [rows, setRows] = useState<ActivityRow[]>([]);
  const [entries, setEntries] = useState<Entry[]>([]);
  const [recording, setRecording] = useState(true);
  const [assign, setAssign] = useState(false);
  const [shotsOn, setShotsOn] = useState(false);
  const [shots, setShots] = useState<ScreenshotRow[]>([]);
  const [folder, setFolder] = useState("");
  const [projects, setProjects] = useState<CacheRow[]>([]);
  const [selection, setSelection] = useState<Selection>(null);
  const [form, setForm] = useState<LogForm | null>(null);
  const [enlarged, setEnlarged] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const alive = useRef(true);
  const shownDay = useRef(day);
  shownDay.current = day;

  const load = useCallback(async (d: string) => {
    const [from, to] = dayRange(d);
    const [r, e] = await Promise.all([
      activityForRange(from, to).catch(empty<ActivityRow>),
      entriesForDay(d).catch(empty<Entry>),
    ]);
    if (!alive.current || shownDay.current !== d) return;
    setRows(r);
    setEntries(e);
    setLoaded(true);
    const read = (key: string, apply: (v: string | null) => void) =>
      settingGet(key).then((v) => alive.current && apply(v), () => {});
    read("activity_enabled", (v) => setRecording(v === "1"));
    read("activity_assign", (v) => setAssign(v === "1"));
    read("activity_group", (v) => setMode(groupModeOf(v)));
    const supported = await shotSupport().catch(() => false);
    if (!alive.current || shownDay.current !== d) return;
    setShotsOn(supported);
    if (!supported) {
      setShots([]);
      return;
    }
    const [s, dir] = await Promise.all([shotsForRange(from, to).catch(empty<ScreenshotRow>), shotDir().catch(() => "")]);
    if (!alive.current || shownDay.current !== d) return;
    setShots(s);
    setFolder(dir);
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    load(day);
    cacheGet("project").then((p) => alive.current && setProjects(p), () => {});
  }, [day, load]);
  useEffect(() => onFocusChanged((focused) => focused && load(shownDay.current)), [load]);
  useEffect(() => {
    if (!enlarged) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setEnlarged(null);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enlarged]);

  const [from, to] = dayRange(day);
  const groups = useMemo(() => groupActivity(rows, mode, from, to), [rows, mode, from, to]);
  const covered = useMemo(() => groups.map((g) => coveredByEntries(g, entries)), [groups, entries]);
  const tracked = useMemo(
    () => groups.map((g) => props.rules.some((r) => ruleMatches(r.term, r.match_mode, { app: g.app, title: g.label, url: g.url }))),
    [groups, props.rules],
  );
  const picked = selectedPositions(selection, groups.length, (n) => covered[n]);
  const selected = picked.map((n) => groups[n]);
  const total = totalSeconds(groups);
  const selectedTotal = totalSeconds(selected);
  const first: ActivityGroup | undefined = selected[0];
  const term = first ? suggestionTerm(first) : "";
  const alreadyTracked = first ? tracked[picked[0]] : false;

  const changeMode = (value: string) => {
    const next = groupModeOf(value);
    setMode(next);
    setSelection(null);
    settingSet("activity_group", next).catch(() => {});
  };

  const logThisTime = async () => {
    if (!first) return;
    const learned = assign ? await activityLearned(first.app_key).catch(() => null) : null;
    setForm({
      initial: {
        project_id: learned?.project_id ?? "",
        activity_id: learned?.activity_id ?? null,
        notes: first.label,
        seconds: selectedTotal,
      },
      from: Math.min(...selected.map((g) => g.started_at)),
      to: Math.max(...selected.map((g) => g.ended_at)),
      appKey: first.app_key,
    });
  };

  const save = async (values: EntryFormValues) => {
    if (!form) return;
    const entry: Entry = {
      id: newLocalId(),
      project_id: values.project_id,
      activity_id: values.activity_id,
      task_id: null,
      ticket_id: null,
      spent_on: day,
      seconds: values.seconds ?? form.initial.seconds ?? 0,
      notes: values.notes,
      started_at: form.from,
      ended_at: form.to,
    };
    await entrySave(entry);
    if (assign) {
      await activityLearnPut({
        app_key: form.appKey,
        project_id: values.project_id,
        activity_id: values.activity_id,
        task_id: null,
        ticket_id: null,
        updated_at: Math.floor(Date.now() / 1000),
      }).catch(() => {});
    }
    setForm(null);
    setSelection(null);
    load(day);
  };

  if (!loaded) return <section class="act-shell" />;

  const list: preact.ComponentChildren[] = [];
  groups.forEach((g, n) => {
    const prev = groups[n - 1];
    if (mode !== "item" && prev && g.started_at - prev.ended_at >= GAP_SECONDS) {
      list.push(
        <li key={`gap-${g.key}`} class="act-gap">
          Nothing recorded for {formatDuration(g.started_at - prev.ended_at)}
        </li>,
      );
    }
    const host = hostOf(g.url);
    const on = picked.includes(n);
    const groupShots = shotsOn ? shotsInGroup(g, shots) : [];
    list.push(
      <li key={g.key}>
        <button
          type="button"
          class={`act-block${on ? " act-block--on" : ""}${covered[n] ? " act-block--logged" : ""}`}
          aria-pressed={on}
          aria-disabled={covered[n]}
          onClick={(e) => setSelection((s) => clickSelection(s, n, (e as MouseEvent).shiftKey, covered[n]))}
        >
          <span class="act-time">
            <span class="act-time-from">{clockTime(g.started_at)}</span>
            <span class="act-time-to">{clockTime(g.ended_at)}</span>
          </span>
          <span class="act-what">
            <span class="act-label">{g.label}</span>
            <span class="act-app">{host && host !== g.label ? `${g.app} · ${host}` : g.app}</span>
          </span>
          <span class="act-dur">{formatHours(g.seconds)}</span>
          {covered[n] && <span class="act-logged">Logged</span>}
          {tracked[n] && <span class="act-ruled">Tracked</span>}
        </button>
        {g.spans.length > 1 && (
          <ul class="act-spans">
            {g.spans.map((s) => (
              <li key={s.from}>
                <span class="act-span-time">
                  {clockTime(s.from)}–{clockTime(s.to)}
                </span>
                <span class="act-span-dur">{formatHours(s.seconds)}</span>
              </li>
            ))}
          </ul>
        )}
        {groupShots.length > 0 && (
          <div class="act-shots">
            {groupShots.map((s) => {
              const url = screenshotUrl(folder, s.path);
              return (
                <button
                  key={s.id}
                  type="button"
                  class="act-shot"
                  aria-label={`Screenshot at ${clockTime(s.taken_at)}`}
                  onClick={() => setEnlarged(url)}
                >
                  <img src={url} loading="lazy" alt="" />
                </button>
              );
            })}
          </div>
        )}
      </li>,
    );
  });

  return (
    <section class="act-shell">
      <div class="act-bar">
        <button type="button" class="btn btn--icon" aria-label="Previous day" onClick={() => setDay((d) => addDays(d, -1))}>
          ‹
        </button>
        <button type="button" class="btn btn--icon" aria-label="Next day" onClick={() => setDay((d) => addDays(d, 1))}>
          ›
        </button>
        <span class="act-date">{dayLabel(day, today)}</span>
        <button
          type="button"
          class={`btn act-today${day === today ? " act-today--off" : ""}`}
          disabled={day === today}
          onClick={() => setDay(today)}
        >
          Today
        </button>
        <span class="act-spacer" />
        <select class="fld act-group" aria-label="Group activity" value={mode} onChange={(e) => changeMode((e.target as HTMLSelectElement).value)}>
          {MODES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <span class="act-total">{formatHours(total)} recorded</span>
      </div>
      <div class="act-body">
        {!recording && (
          <div class="act-warn act-warn--quiet">
            <div class="act-warn-text">
              <p class="act-warn-title">Recording is off</p>
              <p class="note">
                Nothing new is being recorded. Turn activity recording on under Tracking; anything already recorded is still here.
              </p>
            </div>
            <button type="button" class="btn" onClick={props.backToTracking}>
              Open Tracking settings
            </button>
          </div>
        )}
        <ul class="act-list">
          {groups.length === 0 ? (
            <li class="empty">
              {recording ? "Nothing recorded yet " : "Nothing was recorded "}
              {day === today ? "today" : "this day"}.
            </li>
          ) : (
            list
          )}
        </ul>
      </div>
      {selected.length > 0 && (
        <div class="act-foot">
          <span class="act-foot-total">
            {formatHours(selectedTotal)} selected
            <span class="note"> · {selected.length === 1 ? "1 block" : `${selected.length} blocks`}</span>
          </span>
          <span class="act-spacer" />
          <button type="button" class="btn" onClick={() => setSelection(null)}>
            Clear
          </button>
          {term !== "" && (
            <button type="button" class="btn" disabled={alreadyTracked} onClick={() => props.trackItem(term)}>
              {alreadyTracked ? "Already tracked" : `Track ${term}`}
            </button>
          )}
          <button type="button" class="btn btn--accent" onClick={logThisTime}>
            Log this time
          </button>
        </div>
      )}
      {form && (
        <div class="act-form-layer">
          <div class="act-form-card">
            <EntryForm
              isToday={day === today}
              projects={projects}
              initial={form.initial}
              onClose={() => setForm(null)}
              onSave={save}
            />
          </div>
        </div>
      )}
      {enlarged && (
        <button type="button" class="act-light" aria-label="Close screenshot" onClick={() => setEnlarged(null)}>
          <img src={enlarged} alt="" />
        </button>
      )}
    </section>
  );
}
