// Deep links that ask for a new entry: the one pending at load, and each announced by "entry:link".
import { useEffect, useRef } from "preact/hooks";
import { takeEntryLink } from "../native/commands";
import { subscribe } from "../native/events";
import type { EntryFormValues } from "../entry/EntryForm";

export interface EntryLink {
  day: string;
  seed: Partial<EntryFormValues>;
}

/** A link's JSON text as its day and the form fields it gives; null when it has no day. */
export function parseEntryLink(text: string): EntryLink | null {
  let link: unknown;
  try {
    link = JSON.parse(text);
  } catch {
    return null;
  }
  if (!link || typeof link !== "object") return null;
  const l = link as Record<string, unknown>;
  if (typeof l.day !== "string") return null;
  const seed: Partial<EntryFormValues> = {};
  if (typeof l.project_id === "string") seed.project_id = l.project_id;
  if (typeof l.activity_id === "string") seed.activity_id = l.activity_id;
  if (typeof l.notes === "string") seed.notes = l.notes;
  if (typeof l.seconds === "number") seed.seconds = l.seconds;
  return { day: l.day, seed };
}

/** Takes each pending link and hands it on; a link that cannot be taken is ignored. */
export function useEntryLinks(onLink: (link: EntryLink) => void): void {
  const handler = useRef(onLink);
  handler.current = onLink;
  useEffect(() => {
    let active = true;
    const take = () => {
      takeEntryLink().then(
        (text) => {
          const link = active && typeof text === "string" ? parseEntryLink(text) : null;
          if (link) handler.current(link);
        },
        () => undefined,
      );
    };
    take();
    const off = subscribe("entry:link", take);
    return () => {
      active = false;
      off();
    };
  }, []);
}
