// The entry form request: which form the entry window shows, and the saves it hands back through
// "entry:save", answered with "entry:saved" to that window only.
import { useEffect, useRef, useState } from "preact/hooks";
import { emitTo } from "../native/bridge";
import { hideEntryForm, showEntryForm } from "../native/commands";
import { subscribe } from "../native/events";
import type { EntryFormValues } from "../entry/EntryForm";
import { formPayload, type FormRequest } from "./edits";

/** The answer to a save that arrives once its form was closed here. */
export const FORM_CLOSED = "The form was closed, so nothing was saved.";

const ignore = () => undefined;

export type SaveForm = (request: FormRequest, input: EntryFormValues, openedWith: number | null) => Promise<string | null>;

export interface FormRequestHandle {
  form: FormRequest | null;
  /** Opens a form, replacing the open one; null closes it. */
  setForm: (request: FormRequest | null) => void;
  /** Closes the form when it edits that entry. */
  closeFor: (entryId: string) => void;
}

export function useFormRequest(save: SaveForm, now: () => number, today: string): FormRequestHandle {
  const [form, setFormState] = useState<FormRequest | null>(null);
  // Kept in step with every change at once, so a save arriving before the next render sees it.
  const current = useRef<FormRequest | null>(null);
  // The seconds the open form was shown with; handing them back means the time was left alone.
  const openedWith = useRef<number | null>(null);
  const saveRef = useRef(save);
  saveRef.current = save;

  const setForm = (request: FormRequest | null) => {
    current.current = request;
    setFormState(request);
  };

  useEffect(() => {
    if (!form) {
      openedWith.current = null;
      hideEntryForm().catch(ignore);
      return;
    }
    const payload = formPayload(form, today, now());
    openedWith.current = payload.initial?.seconds ?? null;
    showEntryForm(JSON.stringify(payload)).catch(ignore);
  }, [form]);

  useEffect(() => {
    const offs = [
      subscribe<{ token: number; input: EntryFormValues }>("entry:save", (payload) => {
        if (!payload || typeof payload.token !== "number" || !payload.input) return;
        const request = current.current;
        const answer = request ? saveRef.current(request, payload.input, openedWith.current) : Promise.resolve(FORM_CLOSED);
        void answer.then((error) => emitTo("entry", "entry:saved", { token: payload.token, error }).catch(ignore));
      }),
      subscribe("entry:close", () => setForm(null)),
    ];
    return () => offs.forEach((off) => off());
  }, []);

  return {
    form,
    setForm,
    closeFor: (entryId) => {
      if (current.current?.entry?.id === entryId) setForm(null);
    },
  };
}
