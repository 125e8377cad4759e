// The writes of the entry edits: the form's save, deleting, and the one level of undo. Each works
// on the entry as it is stored when it acts, and undo is offered only for a save that succeeded.
import { entriesForDay, entryRunning, entrySave } from "../native/commands";
import { newLocalId } from "../native/localId";
import type { Entry } from "../native/types";
import type { EntryFormValues } from "../entry/EntryForm";
import { isRunning, type TimerOps } from "../timer/operations";
import { editUndo, formEdit, restoredEntry, undoneEdit, type FormRequest, type UndoAction } from "./edits";

/** The answer to a save for an entry that is no longer stored. */
export const ENTRY_GONE = "This entry is no longer there, so the change was not saved.";

export const textOf = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

async function storedEntry(id: string, day: string): Promise<Entry | null> {
  return (await entriesForDay(day)).find((e) => e.id === id) ?? null;
}

export type EntryWrites = ReturnType<typeof createEntryWrites>;

export function createEntryWrites(ops: TimerOps) {
  let undo: UndoAction | null = null;

  const afterChange = async () => {
    await ops.reloadTimers();
    await ops.refreshStatus();
  };

  /**
   * The save the entry window asks for; resolves to the failure's text, or null. An edit applies
   * the form's fields to the entry as stored now: a timer stopped or seconds merged meanwhile stay.
   */
  async function saveForm(request: FormRequest, input: EntryFormValues, openedWith: number | null): Promise<string | null> {
    const t = ops.now();
    try {
      if (request.entry) {
        const stored = await storedEntry(request.entry.id, request.entry.spent_on);
        if (!stored) return ENTRY_GONE;
        const saved = formEdit(stored, input, openedWith, t);
        await entrySave(saved);
        undo = editUndo(stored, saved, t);
      } else if (input.seconds === null) {
        const parallel = await ops.startsParallel();
        if (!parallel) {
          const running = await entryRunning().catch(() => null);
          if (running && isRunning(running)) await ops.stopTimer(undefined, running);
        }
        const id = await ops.startTimer(
          { project_id: input.project_id, activity_id: input.activity_id, task_id: null, ticket_id: null },
          input.notes,
          parallel,
        );
        // A refused start is a failure for the entry window too, not only this screen's error.
        if (id === null) return ops.state.error ?? "The timer could not be started.";
      } else {
        await entrySave({
          id: newLocalId(),
          project_id: input.project_id,
          activity_id: input.activity_id,
          task_id: null,
          ticket_id: null,
          spent_on: request.day,
          seconds: input.seconds,
          notes: input.notes,
          started_at: null,
          ended_at: null,
        });
      }
    } catch (e) {
      return textOf(e);
    }
    // The entry is stored: the form is answered now and the synchronisation follows on its own.
    void afterChange().catch(() => undefined);
    return null;
  }

  /** Deletes the entry; `deleted` runs once the deletion is stored. A failure shows as the window's error. */
  async function deleteEntry(entry: Entry, deleted?: () => void): Promise<void> {
    try {
      await entrySave({ ...entry, deleted: 1, updated_at: ops.now() });
      undo = { kind: "delete", entry };
      deleted?.();
      await afterChange();
    } catch (e) {
      ops.setError(textOf(e));
    }
  }

  async function undoLast(): Promise<void> {
    const action = undo;
    if (!action) return;
    undo = null;
    const t = ops.now();
    try {
      if (action.kind === "delete") {
        await entrySave(restoredEntry(action.entry, newLocalId(), t));
      } else {
        const entry = await storedEntry(action.id, action.day);
        if (!entry || entry.deleted === 1 || entry.locked === 1) return;
        await entrySave(undoneEdit(entry, action, t));
      }
      await afterChange();
    } catch (e) {
      ops.setError(textOf(e));
    }
  }

  return { saveForm, deleteEntry, undoLast };
}
