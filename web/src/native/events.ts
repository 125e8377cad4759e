import { listen } from "./bridge";

/**
 * Listens to an event with an "active" flag: once the returned function has run, the handler
 * stays silent, and a registration that completes later is undone as soon as it completes.
 */
export function subscribe<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  settled?: () => void,
): () => void {
  let active = true;
  let stop: (() => void) | null = null;
  listen(event, (payload) => {
    if (active) handler(payload as T);
  }).then(
    (unlisten) => {
      if (active) stop = unlisten;
      else unlisten();
      settled?.();
    },
    () => settled?.(),
  );
  return () => {
    if (!active) return;
    active = false;
    if (stop) {
      stop();
      stop = null;
    }
  };
}
