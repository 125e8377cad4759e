// What the timer window runs beside its screen for the program's life: the autotracker, the
// reminder, the idle prompt, the rule suggestions and the one dispatcher of bubble answers.
import { cacheGet, oauthHasSession } from "../native/commands";
import { subscribe } from "../native/events";
import { onFocusChanged } from "../native/shell";
import type { Bubble, CacheRow, CurrentBlock } from "../native/types";
import { discardEntry, resendEntry } from "../sync/scheduler";
import type { TimerOps } from "../timer/operations";
import { createAutotracker } from "./autotracker";
import { createIdleWatch } from "./idle";
import { createReminderLoop } from "./reminder";
import { createSuggestionCheck, SUGGEST_PREFIX } from "./suggestCheck";

export interface AutomationOptions {
  nowMs?: () => number;
  /** Whether the person is signed in, when the window tracks that itself; otherwise checked at each settings read. */
  signedIn?: () => boolean;
}

export interface NotificationClosed {
  id?: string;
  kind: string;
  action: string | null;
}

export type Automation = ReturnType<typeof createAutomation>;

export function createAutomation(ops: TimerOps, options: AutomationOptions = {}) {
  const nowMs = options.nowMs ?? (() => Date.now());
  let signedIn = false;
  const isSignedIn = () => (options.signedIn ? options.signedIn() : signedIn);
  let projects = new Map<string, CacheRow>();

  const suggestions = createSuggestionCheck(() => tracker.rules, nowMs);
  const tracker = createAutotracker(ops, {
    nowMs,
    signedIn: isSignedIn,
    projectLabel: (id) => projects.get(id)?.label ?? id,
    checkSuggestions: () => void suggestions.checkSuggestions(),
  });
  const reminder = createReminderLoop(nowMs);
  const idle = createIdleWatch(ops, nowMs);

  async function readLabels(): Promise<void> {
    try {
      const [active, inactive] = await Promise.all([cacheGet("project"), cacheGet("inactive_project")]);
      projects = new Map([...active, ...inactive].map((r) => [r.id, r]));
    } catch {
      // Keep the old labels.
    }
    tracker.labelsChanged();
  }

  /** At load, on focus and on "session-changed": settings take effect at the next of these. */
  async function loadSettings(): Promise<void> {
    const wasSignedIn = isSignedIn();
    await Promise.all([
      oauthHasSession().then(
        (v) => {
          signedIn = v === true;
        },
        () => {
          signedIn = false;
        },
      ),
      tracker.loadSettings(),
      reminder.loadSettings(),
      idle.loadSettings(),
      suggestions.loadSettings(),
    ]);
    if (isSignedIn() && !wasSignedIn) await readLabels();
  }

  async function onNotificationClosed(closed: NotificationClosed): Promise<void> {
    const kind = closed.kind ?? "";
    const action = closed.action ?? null;
    if (kind === "idle") {
      await idle.answer(action);
    } else if (kind === "autostart") {
      if (action === "start") tracker.acceptOffer();
      else tracker.refuseOffer();
    } else if (kind.startsWith("conflict:")) {
      const id = kind.slice("conflict:".length);
      const entry = ops.state.status.conflicts.find((e) => e.id === id);
      if (!entry || (action !== "resend" && action !== "discard")) return;
      try {
        if (action === "resend") await resendEntry(entry);
        else await discardEntry(entry);
      } catch (e) {
        ops.setError(typeof e === "string" ? e : String(e));
      }
      await ops.refreshStatus();
    } else if (kind.startsWith(SUGGEST_PREFIX)) {
      await suggestions.answer(kind.slice(SUGGEST_PREFIX.length), action);
    }
  }

  let lastReload = ops.state.reloadCount;
  const stops: (() => void)[] = [];

  function start(): () => void {
    stops.push(
      subscribe<CurrentBlock>("activity-block", (block) => tracker.onActivityBlock(block)),
      subscribe<NotificationClosed>("notification-closed", (c) => void onNotificationClosed(c)),
      subscribe<Bubble[]>("notifications", (list) => Array.isArray(list) && suggestions.queueChanged(list)),
      subscribe("session-changed", () => void loadSettings()),
      onFocusChanged((focused) => {
        if (focused) void loadSettings();
      }),
      ops.subscribe((s) => {
        idle.primaryChanged();
        if (s.reloadCount !== lastReload) {
          lastReload = s.reloadCount;
          if (isSignedIn()) void readLabels();
        }
      }),
      ops.onTimerStarted(() => idle.clearKept()),
    );
    void loadSettings().then(() => idle.primaryChanged());
    return stop;
  }

  function stop(): void {
    for (const s of stops.splice(0)) s();
    tracker.dispose();
    reminder.dispose();
    idle.dispose();
  }

  return { start, stop, loadSettings, onNotificationClosed, tracker, reminder, idle, suggestions };
}

/** Starts everything for the window's life; the returned function stops it (for tests and unmounts). */
export function startAutomation(ops: TimerOps, options: AutomationOptions = {}): () => void {
  return createAutomation(ops, options).start();
}
