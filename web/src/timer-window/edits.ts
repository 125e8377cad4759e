// Entry edits made from the timer screen: the form's payload, edited and restored copies, undo.
import { editingKey, type KeyLike } from "../app/behaviours";
import type { Entry } from "../native/types";
import type { EntryFormRequest } from "../entry/EntryWindow";
import type { EntryFormValues } from "../entry/EntryForm";
import { liveSeconds } from "../timer/operations";

export interface FormRequest {
  day: string;
  entry: Entry | null;
  seed: Partial<EntryFormValues> | null;
}

export type UndoAction =
  | { kind: "delete"; entry: Entry }
  | {
      kind: "edit";
      id: string;
      day: string;
      before: { project_id: string; activity_id: string | null; notes: string; seconds: number };
      /** The seconds the edit left the entry with, at the time of the edit. */
      after: number;
    };

export function formValuesOf(entry: Entry, now: number): EntryFormValues {
  return {
    project_id: entry.project_id,
    activity_id: entry.activity_id ?? null,
    notes: entry.notes ?? "",
    seconds: liveSeconds(entry, now),
  };
}

export function formPayload(request: FormRequest, today: string, now: number): EntryFormRequest {
  return {
    day: request.day,
    isToday: !request.seed && request.day === today,
    initial: request.entry
      ? formValuesOf(request.entry, now)
      : request.seed
        ? ({ project_id: "", activity_id: null, notes: "", seconds: null, ...request.seed } as EntryFormValues)
        : null,
  };
}

const isRunning = (e: Entry) => e.started_at != null && e.ended_at == null;

export interface EditFields {
  project_id: string;
  activity_id: string | null;
  notes: string;
  seconds: number;
}

export function editedEntry(entry: Entry, fields: EditFields, now: number): Entry {
  const next: Entry = {
    ...entry,
    project_id: fields.project_id,
    activity_id: fields.activity_id,
    notes: fields.notes,
    seconds: fields.seconds,
    updated_at: now,
  };
  if (isRunning(entry)) next.started_at = now - fields.seconds;
  return next;
}

/**
 * The edit of an entry from the form. When the form hands back the very seconds it was opened
 * with, the time was not touched: the entry keeps its seconds and, while it runs, its start.
 */
export function formEdit(entry: Entry, input: EntryFormValues, openedWith: number | null, now: number): Entry {
  const untouched = input.seconds === null || input.seconds === openedWith;
  if (untouched) {
    return {
      ...entry,
      project_id: input.project_id,
      activity_id: input.activity_id,
      notes: input.notes,
      updated_at: now,
    };
  }
  return editedEntry(entry, { ...input, seconds: input.seconds ?? entry.seconds ?? 0 }, now);
}

/** The undo of an edit: the stored entry before it and the entry the edit saved. */
export function editUndo(stored: Entry, saved: Entry, now: number): UndoAction {
  return {
    kind: "edit",
    id: stored.id,
    day: stored.spent_on,
    before: {
      project_id: stored.project_id,
      activity_id: stored.activity_id ?? null,
      notes: stored.notes ?? "",
      seconds: liveSeconds(stored, now),
    },
    after: liveSeconds(saved, now),
  };
}

/**
 * The entry as stored now with an edit taken back: its fields as before, and its time moved back
 * by what the edit changed, so time tracked since the edit (a running clock, a merge) stays.
 */
export function undoneEdit(stored: Entry, action: Extract<UndoAction, { kind: "edit" }>, now: number): Entry {
  const seconds = Math.max(0, action.before.seconds + liveSeconds(stored, now) - action.after);
  return editedEntry(stored, { ...action.before, seconds }, now);
}

export function restoredEntry(entry: Entry, id: string, now: number): Entry {
  return { ...entry, id, server_id: null, deleted: 0, updated_at: now };
}

/** Cmd+Z on macOS, Ctrl+Z elsewhere; never with Alt or Shift. */
export function isUndoKey(e: KeyLike, mac: boolean): boolean {
  return editingKey(e, mac) === "undo";
}

