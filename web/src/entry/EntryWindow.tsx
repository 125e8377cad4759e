// The entry window: shows the form the main window asked for and hands the result back to it.
import { useEffect, useRef, useState } from "preact/hooks";
import { emitTo, listen } from "../native/bridge";
import { cacheGet, entryFormPayload } from "../native/commands";
import { subscribe } from "../native/events";
import type { CacheRow } from "../native/types";
import { EntryForm, type EntryFormValues } from "./EntryForm";

export interface EntryFormRequest {
  day: string;
  isToday: boolean;
  initial: EntryFormValues | null;
}

export interface EntrySaved {
  token: number;
  error: string | null;
}

export const CLOSE_DELAY_MS = 110;

function parseRequest(text: string): EntryFormRequest | null {
  const v = JSON.parse(text) as Partial<EntryFormRequest> | null;
  if (!v || typeof v !== "object" || typeof v.day !== "string") return null;
  return { day: v.day, isToday: v.isToday === true, initial: v.initial ?? null };
}

let lastToken = 0;

/** Asks the main window to save; answers when "entry:saved" with the same token comes back. */
export function saveThroughMain(input: EntryFormValues): Promise<void> {
  const token = ++lastToken;
  return new Promise<void>((resolve, reject) => {
    let stop: (() => void) | null = null;
    let done = false;
    const finish = () => {
      done = true;
      stop?.();
    };
    listen("entry:saved", (payload) => {
      const answer = payload as EntrySaved | null;
      if (done || !answer || answer.token !== token) return;
      finish();
      if (typeof answer.error === "string") reject(`Error: ${answer.error}`);
      else resolve();
    }).then(
      (unlisten) => {
        if (done) {
          unlisten();
          return;
        }
        stop = unlisten;
        emitTo("main", "entry:save", { token, input }).catch((e: unknown) => {
          finish();
          reject(`Error: ${String(e)}`);
        });
      },
      (e: unknown) => {
        done = true;
        reject(`Error: ${String(e)}`);
      },
    );
  });
}

export function EntryWindow() {
  const [request, setRequest] = useState<EntryFormRequest | null>(null);
  const [projects, setProjects] = useState<{ active: CacheRow[]; inactive: CacheRow[] } | null>(null);
  const [generation, setGeneration] = useState(0);
  const [closing, setClosing] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let live = true;
    const take = () => {
      entryFormPayload().then(
        (text) => {
          if (!live || typeof text !== "string") return;
          let parsed: EntryFormRequest | null = null;
          try {
            parsed = parseRequest(text);
          } catch {
            parsed = null;
          }
          if (!parsed) return;
          if (closeTimer.current) clearTimeout(closeTimer.current);
          closeTimer.current = null;
          setClosing(false);
          setProjects(null);
          setRequest(parsed);
          setGeneration((g) => g + 1);
          Promise.all([
            cacheGet("project").catch(() => [] as CacheRow[]),
            cacheGet("inactive_project").catch(() => [] as CacheRow[]),
          ]).then(([active, inactive]) => live && setProjects({ active, inactive }));
        },
        () => undefined,
      );
    };
    take();
    const stop = subscribe("entry:open", take);
    return () => {
      live = false;
      stop();
    };
  }, []);

  const close = () => {
    setClosing(true);
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      emitTo("main", "entry:close").catch(() => undefined);
    }, CLOSE_DELAY_MS);
  };

  if (!request || !projects) return <main class="app entry-app" />;
  return (
    <main class="app entry-app">
      <EntryForm
        key={generation}
        closing={closing}
        isToday={request.isToday}
        projects={projects.active}
        inactiveProjects={projects.inactive}
        initial={request.initial}
        onClose={close}
        onSave={(values) => saveThroughMain(values).then(close)}
      />
    </main>
  );
}
