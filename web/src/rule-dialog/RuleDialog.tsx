import { useEffect, useRef, useState } from "preact/hooks";
import { trackerRuleSave } from "../native/commands";
import type { CacheRow, TrackerRule } from "../native/types";
import { projectActivitiesFromCache } from "../sync/picker";
import { ActivityValue, ComboBox, ProjectValue } from "../ui/combo/ComboBox";
import { activityGroups, nextFocusable, projectGroups, startRow, type Activity, type ComboGroup } from "../ui/combo/fuzzy";
import { canSave, ruleCandidates, ruleHint, type CandidateSources } from "./candidates";
import { ruleDialogKey, type ComboName } from "./keys";

interface Props {
  rule: TrackerRule;
  /** The settings screen's rule list: an id found there makes this an edit. */
  rules: TrackerRule[];
  projects: CacheRow[];
  sources: CandidateSources;
  onEdit: (rule: TrackerRule) => void;
  onClose: () => void;
  onSaved: () => void;
}

export function RuleDialog({ rule, rules, projects, sources, onEdit, onClose, onSaved }: Props) {
  const [open, setOpen] = useState<ComboName | null>(null);
  const [query, setQuery] = useState("");
  const [activities, setActivities] = useState<Activity[]>([]);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const pickRef = useRef<HTMLButtonElement>(null);
  const termRef = useRef<HTMLInputElement>(null);
  const modeRef = useRef<HTMLSelectElement>(null);
  const projectRef = useRef<HTMLButtonElement>(null);
  const activityRef = useRef<HTMLButtonElement>(null);
  const descRef = useRef<HTMLInputElement>(null);

  const set = (p: Partial<TrackerRule>) => {
    setSaveError(null);
    onEdit({ ...rule, ...p });
  };
  const openCombo = (name: ComboName, q: string) => {
    setOpen(name);
    setQuery(q);
  };
  const closeCombo = () => {
    setOpen(null);
    setQuery("");
  };

  // The dialog opens with the focus in the term field.
  useEffect(() => termRef.current?.focus(), []);

  // The chosen project's activities; an answer for a project no longer chosen is dropped.
  const projectId = rule.project_id;
  useEffect(() => {
    let current = true;
    if (projectId === "") setActivities([]);
    else
      projectActivitiesFromCache(projectId).then(
        (list) => current && setActivities(list),
        () => current && setActivities([]),
      );
    return () => {
      current = false;
    };
  }, [projectId]);

  const hasCandidates = ruleCandidates(sources, "").length > 0;
  const termGroups = open === "term" ? ruleCandidates(sources, query) : [];
  const projGroups = open === "project" ? projectGroups(projects, query) : [];
  const actGroups: ComboGroup[] =
    open === "activity"
      ? query === ""
        ? [{ key: "clear", items: [{ id: "", label: "No activity" }] }, ...activityGroups(activities, "")]
        : activityGroups(activities, query)
      : [];
  const listed = open === "term" ? termGroups : open === "project" ? projGroups : actGroups;
  const chosen = open === "project" ? rule.project_id || null : open === "activity" ? (rule.activity_id ?? "") : null;
  const enterRow = listed.flatMap((g) => g.items)[startRow(listed, query, chosen)]?.id ?? null;

  const pick = (name: ComboName, id: string) => {
    closeCombo();
    if (name === "term") {
      set({ term: id });
      requestAnimationFrame(() => termRef.current?.focus());
    } else if (name === "project") {
      // The project already chosen, picked again, keeps its activity.
      if (id !== rule.project_id) set({ project_id: id, activity_id: null });
    } else set({ activity_id: id === "" ? null : id });
  };

  const fields = [
    { combo: "term" as const, element: pickRef.current, disabled: !hasCandidates },
    { combo: null, element: termRef.current, disabled: false },
    { combo: null, element: modeRef.current, disabled: false },
    { combo: "project" as const, element: projectRef.current, disabled: false },
    { combo: "activity" as const, element: activityRef.current, disabled: activities.length === 0 },
    { combo: null, element: descRef.current, disabled: false },
  ];
  const triggers: Record<ComboName, HTMLButtonElement | null> = {
    term: pickRef.current,
    project: projectRef.current,
    activity: activityRef.current,
  };

  const state = { open, fields, enterRow, triggers };
  const latest = useRef(state);
  latest.current = state;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { open, fields, enterRow, triggers } = latest.current;
      const action = ruleDialogKey(e, open, fields, enterRow, nextFocusable);
      switch (action.kind) {
        case "default":
          return;
        case "suppress":
          e.preventDefault();
          return;
        case "close-dialog":
          e.preventDefault();
          closeCombo();
          onClose();
          return;
        case "pick":
          e.preventDefault();
          pick(open!, action.id);
          return;
        case "open-combo":
          e.preventDefault();
          openCombo(action.combo, "");
          return;
        case "close-combo": {
          e.preventDefault();
          const was = open!;
          closeCombo();
          if (action.focus === "trigger") triggers[was]?.focus();
          else if (typeof action.focus === "number") fields[action.focus].element?.focus();
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const project = projects.find((p) => p.id === rule.project_id);
  const activity = activities.find((a) => a.id === rule.activity_id);
  const editing = rules.some((r) => r.id === rule.id);
  const hint = ruleHint(rule);

  const save = async () => {
    if (!canSave(rule) || saving) return;
    setSaving(true);
    try {
      await trackerRuleSave({ ...rule, term: rule.term.trim() });
    } catch (e) {
      // The edits stay in the dialog so nothing typed is lost.
      setSaveError(String(e));
      setSaving(false);
      return;
    }
    setSaving(false);
    closeCombo();
    onSaved();
  };

  return (
    <div class="trk-backdrop">
      <div class="trk-dialog" role="dialog" aria-modal="true" aria-label="Tracking rule">
        <h2 class="title">{editing ? "Edit tracking rule" : "Add tracking rule"}</h2>
        <div class="set-form">
          {hasCandidates && (
            <>
              <span class="set-label">Pick from</span>
              <div class="set-field">
                <ComboBox
                  ariaLabel="Pick an app or site to track"
                  placeholder="Something you’ve used…"
                  searchPlaceholder="Search apps and sites…"
                  value={null}
                  selectedId={null}
                  groups={termGroups}
                  open={open === "term"}
                  query={query}
                  onQuery={setQuery}
                  onOpen={(q) => openCombo("term", q)}
                  onClose={closeCombo}
                  onPick={(id) => pick("term", id)}
                  triggerRef={pickRef}
                />
              </div>
            </>
          )}
          <label class="set-label" for="rule-term">
            When app or window contains
          </label>
          <div class="set-field">
            <input
              ref={termRef}
              id="rule-term"
              class="fld"
              type="text"
              placeholder="figma"
              value={rule.term}
              onInput={(e) => set({ term: (e.currentTarget as HTMLInputElement).value })}
            />
          </div>
          <label class="set-label" for="rule-mode">
            Match using
          </label>
          <div class="set-field">
            <select
              ref={modeRef}
              id="rule-mode"
              class="fld"
              value={rule.match_mode === "words" ? "words" : "phrase"}
              onChange={(e) => set({ match_mode: (e.currentTarget as HTMLSelectElement).value as "phrase" | "words" })}
            >
              <option value="phrase">Exact phrase</option>
              <option value="words">All words (any order)</option>
            </select>
          </div>
          <span class="set-label">Track as</span>
          <div class="set-field">
            <ComboBox
              ariaLabel="Track as project"
              placeholder="Choose a project…"
              searchPlaceholder="Search projects or companies…"
              value={project ? <ProjectValue label={project.label} sub={project.sub || undefined} /> : null}
              title={project ? (project.sub ? `${project.sub} · ${project.label}` : project.label) : undefined}
              selectedId={rule.project_id || null}
              groups={projGroups}
              open={open === "project"}
              query={query}
              onQuery={setQuery}
              onOpen={(q) => openCombo("project", q)}
              onClose={closeCombo}
              onPick={(id) => pick("project", id)}
              triggerRef={projectRef}
            />
          </div>
          {activities.length > 0 && (
            <>
              <span class="set-label">Activity</span>
              <div class="set-field">
                <ComboBox
                  short
                  ariaLabel="Activity"
                  placeholder="No activity"
                  searchPlaceholder="Search activities…"
                  value={activity ? <ActivityValue name={activity.name} /> : null}
                  title={activity?.name}
                  selectedId={rule.activity_id ?? ""}
                  groups={actGroups}
                  open={open === "activity"}
                  query={query}
                  onQuery={setQuery}
                  onOpen={(q) => openCombo("activity", q)}
                  onClose={closeCombo}
                  onPick={(id) => pick("activity", id)}
                  triggerRef={activityRef}
                />
              </div>
            </>
          )}
          <label class="set-label" for="rule-desc">
            Description (optional)
          </label>
          <div class="set-field">
            <input
              ref={descRef}
              id="rule-desc"
              class="fld"
              type="text"
              value={rule.description ?? ""}
              onInput={(e) => set({ description: (e.currentTarget as HTMLInputElement).value })}
            />
          </div>
          <span class="set-label" aria-hidden="true" />
          <div class="set-field">
            <label class="check-row">
              <input
                type="checkbox"
                checked={rule.when_running === 1}
                onChange={(e) => set({ when_running: (e.currentTarget as HTMLInputElement).checked ? 1 : 0 })}
              />
              <span>Let this rule stop a running timer and take over</span>
            </label>
            <p class="note">
              Off, this rule never stops a timer you started yourself. Following another rule’s timer, it starts straight
              away and the earlier one stops after the grace period under Autotracker. On, it stops whatever clock is going
              and starts its own instead — it does not add a second one.
            </p>
            <label class="check-row">
              <input
                type="checkbox"
                checked={rule.auto_start === 1}
                onChange={(e) => set({ auto_start: (e.currentTarget as HTMLInputElement).checked ? 1 : 0 })}
              />
              <span>Start timer without asking</span>
            </label>
          </div>
        </div>
        {hint !== null && <p class="note trk-hint">{hint}</p>}
        {saveError !== null && <p class="err">{saveError}</p>}
        <div class="foot trk-dialog-foot">
          <button
            type="button"
            class="btn"
            onClick={() => {
              closeCombo();
              onClose();
            }}
          >
            Cancel
          </button>
          <button type="button" class="btn btn--primary" disabled={!canSave(rule) || saving} onClick={() => void save()}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}
