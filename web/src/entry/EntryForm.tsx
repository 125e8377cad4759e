// The one form in which a time entry is written by hand.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { readSetting } from "../native/settings";
import { settingSet } from "../native/commands";
import type { CacheRow } from "../native/types";
import { filterDurationInput, formatHours, parseDuration } from "../time/days";
import { ActivityValue, ComboBox, ProjectValue } from "../ui/combo/ComboBox";
import { activityGroups, nextFocusable, projectGroups, startRow, type Activity, type FocusEntry } from "../ui/combo/fuzzy";
import { projectActivities } from "./activities";
import "./entry.css";

export interface EntryFormValues {
  project_id: string;
  activity_id: string | null;
  notes: string;
  /** Null starts a running timer. */
  seconds: number | null;
}

export interface EntryFormProps {
  closing?: boolean;
  isToday: boolean;
  projects: CacheRow[];
  inactiveProjects?: CacheRow[];
  initial?: EntryFormValues | null;
  onClose: () => void;
  onSave: (values: EntryFormValues) => Promise<unknown>;
  /** Where the activities of a project come from (the cache, else the service). */
  loadActivities?: (projectId: string) => Promise<Activity[]>;
}

type Box = "project" | "activity" | null;

export const TEXTS = {
  pickProject: "Pick a project.",
  badTime: "That doesn't look like a time — try 1.5 or 1:30.",
  enterTime: "Enter a time.",
  otherDay: "Enter a time — you can't start a running timer on a different day.",
};

const failureText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export function EntryForm(props: EntryFormProps) {
  const { initial, projects, isToday } = props;
  const inactive = props.inactiveProjects ?? [];
  const load = props.loadActivities ?? projectActivities;
  const prefilled = !!initial;
  const initialTime = initial && initial.seconds !== null ? formatHours(initial.seconds) : "";

  const [box, setBox] = useState<Box>(null);
  const [query, setQuery] = useState("");
  const [project, setProject] = useState<CacheRow | null>(() => {
    if (!initial) return null;
    return (
      projects.find((p) => p.id === initial.project_id) ?? inactive.find((p) => p.id === initial.project_id) ?? null
    );
  });
  const [activities, setActivities] = useState<Activity[]>([]);
  const [loading, setLoading] = useState(false);
  const [activityId, setActivityId] = useState<string | null>(initial?.activity_id ?? null);
  const [notes, setNotes] = useState(initial?.notes ?? "");
  const [timeText, setTimeText] = useState(initialTime);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const rememberedActivity = useRef<string | null>(null);
  const projectBtn = useRef<HTMLButtonElement>(null);
  const activityBtn = useRef<HTMLButtonElement>(null);
  const notesField = useRef<HTMLTextAreaElement>(null);
  const timeField = useRef<HTMLInputElement>(null);

  // Each form opens with the focus on its first field (the window is reused, so autofocus would work once).
  useEffect(() => projectBtn.current?.focus(), []);

  // A new form starts on the last project and activity used with a new form.
  useEffect(() => {
    if (prefilled) return;
    let live = true;
    (async () => {
      const [lastProject, lastActivity] = [await readSetting("last_project_id"), await readSetting("last_activity_id")];
      if (!live || !lastProject) return;
      const found = projects.find((p) => p.id === lastProject);
      if (!found) return;
      rememberedActivity.current = lastActivity ?? "";
      setProject((current) => current ?? found);
    })();
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!project) {
      setActivities([]);
      setLoading(false);
      return;
    }
    let live = true;
    setLoading(true);
    load(project.id).then(
      (list) => {
        if (!live) return;
        setActivities(list);
        const remembered = rememberedActivity.current;
        if (remembered && list.some((a) => a.id === remembered)) setActivityId(remembered);
        rememberedActivity.current = null;
        setLoading(false);
      },
      () => {
        if (!live) return;
        setActivities([]);
        rememberedActivity.current = null;
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [project?.id]);

  useLayoutEffect(() => {
    const el = notesField.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight + 2}px`;
  }, [notes]);

  const pGroups = projectGroups(projects, box === "project" ? query : "");
  const aGroups = activityGroups(activities, box === "activity" ? query : "");
  const activityDisabled = !project || loading;
  const chosenActivity = activities.find((a) => a.id === activityId) ?? null;

  const openBox = (which: Box, q = "") => {
    setQuery(q);
    setBox(which);
  };
  const closeBox = () => setBox(null);

  const pickProject = (id: string) => {
    const p = projects.find((x) => x.id === id);
    if (!p) return;
    // The project already chosen, picked again, keeps its activity.
    if (p.id === project?.id) {
      closeBox();
      return;
    }
    rememberedActivity.current = null;
    setProject(p);
    setActivityId(null);
    closeBox();
  };
  const pickActivity = (id: string) => {
    setActivityId(id);
    closeBox();
  };

  const save = () => {
    if (saving) return;
    if (!project) {
      setError(TEXTS.pickProject);
      return;
    }
    const blank = timeText.trim() === "";
    let seconds: number | null = null;
    if (!blank) {
      // An untouched time keeps the exact seconds it was opened with.
      seconds = initial && initial.seconds !== null && timeText === initialTime ? initial.seconds : parseDuration(timeText);
      if (seconds === null) {
        setError(TEXTS.badTime);
        return;
      }
    } else if (prefilled) {
      setError(TEXTS.enterTime);
      return;
    } else if (!isToday) {
      setError(TEXTS.otherDay);
      return;
    }
    setError(null);
    setSaving(true);
    const values: EntryFormValues = { project_id: project.id, activity_id: activityId, notes, seconds };
    props.onSave(values).then(
      () => {
        if (!prefilled) {
          settingSet("last_project_id", values.project_id).catch(() => undefined);
          settingSet("last_activity_id", values.activity_id ?? "").catch(() => undefined);
        }
      },
      (e: unknown) => {
        setError(failureText(e));
        setSaving(false);
      },
    );
  };

  // Keys on the whole window while the form shows.
  const keys = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keys.current = (e: KeyboardEvent) => {
    if (e.key === "Tab" && box !== null) {
      e.preventDefault();
      const list: FocusEntry[] = [
        { combo: "project", element: projectBtn.current, disabled: false },
        { combo: "activity", element: activityBtn.current, disabled: activityDisabled },
        { combo: null, element: notesField.current, disabled: false },
        { combo: null, element: timeField.current, disabled: false },
      ];
      const here = box === "project" ? 0 : 1;
      const next = nextFocusable(list, here, e.shiftKey);
      if (next === null) {
        closeBox();
        list[here].element?.focus();
      } else if (list[next].combo) {
        openBox(list[next].combo as Box);
      } else {
        closeBox();
        list[next].element?.focus();
      }
      return;
    }
    if (e.key === "Escape") {
      e.preventDefault();
      if (box !== null) closeBox();
      else props.onClose();
      return;
    }
    if (e.key === "Enter" && !e.isComposing) {
      if (saving) return;
      if (box !== null) {
        e.preventDefault();
        const groups = box === "project" ? pGroups : aGroups;
        const row = groups.flatMap((g) => g.items)[startRow(groups, query, box === "project" ? project?.id : activityId)];
        if (row) (box === "project" ? pickProject : pickActivity)(row.id);
        return;
      }
      const inNotes = e.target === notesField.current;
      if (inNotes && !e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      save();
    }
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const timerChoice = !prefilled && isToday;
  const primaryLabel = saving ? "Saving…" : prefilled || timeText.trim() !== "" ? "Save" : "Start";

  return (
    <div class={`entry-backdrop${props.closing ? " entry-backdrop--closing" : ""}`}>
      <form
        class="entry-form"
        data-drag="no"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <div class="entry-form-body">
          <div class="entry-popup-body">
            <h1 class="title entry-popup-title">{prefilled ? "Edit Time Entry" : "New Time Entry"}</h1>
            <ComboBox
              ariaLabel="Project"
              placeholder="Project"
              searchPlaceholder="Search projects or companies…"
              groups={pGroups}
              selectedId={project?.id ?? null}
              value={project ? <ProjectValue label={project.label} sub={project.sub} /> : null}
              title={project ? (project.sub ? `${project.sub} · ${project.label}` : project.label) : undefined}
              open={box === "project"}
              query={query}
              onQuery={setQuery}
              onOpen={(q) => openBox("project", q)}
              onClose={closeBox}
              onPick={pickProject}
              triggerRef={projectBtn}
            />
            <ComboBox
              short
              ariaLabel="Activity"
              placeholder={!project ? "Choose a project first" : loading ? "Loading…" : "Activity"}
              searchPlaceholder="Search activities…"
              disabled={activityDisabled}
              groups={aGroups}
              selectedId={activityId}
              value={chosenActivity ? <ActivityValue name={chosenActivity.name} /> : null}
              title={chosenActivity?.name}
              open={box === "activity"}
              query={query}
              onQuery={setQuery}
              onOpen={(q) => openBox("activity", q)}
              onClose={closeBox}
              onPick={pickActivity}
              triggerRef={activityBtn}
            />
            <div class="entry-popup-row">
              <textarea
                ref={notesField}
                class="fld entry-notes"
                rows={2}
                aria-label="Description"
                placeholder="Notes (optional)"
                value={notes}
                onInput={(e) => setNotes((e.currentTarget as HTMLTextAreaElement).value)}
              />
              <input
                ref={timeField}
                type="text"
                inputMode="decimal"
                class="fld entry-popup-time"
                aria-label={timerChoice ? "Time (blank starts a timer)" : "Time"}
                placeholder={timerChoice ? "0.00" : "1.5"}
                value={timeText}
                onInput={(e) => {
                  const el = e.currentTarget as HTMLInputElement;
                  const filtered = filterDurationInput(el.value);
                  if (filtered !== el.value) el.value = filtered;
                  setTimeText(filtered);
                }}
              />
            </div>
            {error !== null && (
              <p class="err" role="alert">
                {error}
              </p>
            )}
          </div>
        </div>
        <div class="foot entry-foot">
          <button type="button" class="btn" disabled={saving} onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" class="btn btn--accent" disabled={!project || saving}>
            {primaryLabel}
          </button>
        </div>
      </form>
    </div>
  );
}
