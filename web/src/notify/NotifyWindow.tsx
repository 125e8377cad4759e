// The notification window: the native bubble queue as a stack of cards.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { notifications, notifyAction, notifyDismiss, notifyResize } from "../native/commands";
import { subscribe } from "../native/events";
import type { Bubble } from "../native/types";
import "./notify.css";

const ignore = () => undefined;

function Cross() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
      <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" />
    </svg>
  );
}

export function BubbleCard({ bubble }: { bubble: Bubble }) {
  const { id, fadeMs } = bubble;
  useEffect(() => {
    if (!id || !fadeMs) return;
    const t = setTimeout(() => notifyDismiss(id).catch(ignore), fadeMs);
    return () => clearTimeout(t);
  }, [id, fadeMs]);
  if (!id) return null;
  return (
    <div class="bubble" role="status">
      <button type="button" class="bubble-x" aria-label="Dismiss" onClick={() => notifyDismiss(id).catch(ignore)}>
        <Cross />
      </button>
      <div class="title">{bubble.title}</div>
      <p class="note">{bubble.body}</p>
      {bubble.actions.length > 0 && (
        <div class="foot">
          {bubble.actions.map((a) => (
            <button
              key={a.id}
              type="button"
              class={a.primary ? "btn btn--primary" : "btn"}
              onClick={() => notifyAction(id, a.id).catch(ignore)}
            >
              {a.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function NotifyWindow() {
  const [bubbles, setBubbles] = useState<Bubble[]>([]);
  const stack = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let active = true;
    notifications().then(
      (list) => active && setBubbles(Array.isArray(list) ? list : []),
      () => active && setBubbles([]),
    );
    const stop = subscribe<Bubble[]>("notifications", (list) => setBubbles(Array.isArray(list) ? list : []));
    return () => {
      active = false;
      stop();
    };
  }, []);

  const report = () => {
    const el = stack.current;
    notifyResize(el ? Math.ceil(el.getBoundingClientRect().height) : 0).catch(ignore);
  };

  // Before the window paints, so it is sized before it slides in.
  useLayoutEffect(report, [bubbles]);

  useEffect(() => {
    const el = stack.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(report);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  return (
    <main>
      <div class="bubbles" ref={stack}>
        {bubbles.map((b, i) => (
          <BubbleCard key={b.id ?? `none-${i}`} bubble={b} />
        ))}
      </div>
    </main>
  );
}
