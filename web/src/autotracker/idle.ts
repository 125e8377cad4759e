// The idle prompt: while a primary timer runs, asks what to do with time spent away.
import { entrySave, idleSeconds, notify, settingGet } from "../native/commands";
import { newLocalId } from "../native/localId";
import type { Bubble, Entry } from "../native/types";
import { formatDuration } from "../time/days";
import type { TimerOps } from "../timer/operations";
import { readSettingText } from "./settingsText";

export const IDLE_POLL_MS = 20_000;
const TICK_MS = 1_000;

/** The idle threshold in seconds: empty, 0 or no number reads as 10 minutes; never below 1 minute. */
export function idleThresholdSeconds(text: string | null | undefined): number {
  const t = (text ?? "").trim();
  const n = Number(t);
  const minutes = t === "" || !Number.isFinite(n) || n === 0 ? 10 : n;
  return Math.max(1, minutes) * 60;
}

export function idleBubble(idleFor: number): Bubble {
  return {
    kind: "idle",
    title: "Still working?",
    body: `You have been idle for ${formatDuration(idleFor)}.`,
    actions: [
      { id: "keep", label: "Keep the time", primary: false, target: null },
      { id: "discard", label: "Discard it", primary: false, target: null },
      { id: "resume", label: "Discard & resume", primary: false, target: null },
      { id: "separate", label: "Log it separately", primary: true, target: null },
    ],
    fadeMs: null,
  };
}

export type IdleWatch = ReturnType<typeof createIdleWatch>;

export function createIdleWatch(ops: TimerOps, nowMs: () => number = () => Date.now()) {
  const now = () => Math.floor(nowMs() / 1000);
  let thresholdText: string | null = null;
  let available = true;
  let kept = false;
  let prompt: { since: number } | null = null;
  let watched: string | null = null;
  let poll: ReturnType<typeof setInterval> | null = null;
  let tick: ReturnType<typeof setInterval> | null = null;
  let shownText: string | null = null;

  function stopPolling(): void {
    if (poll !== null) clearInterval(poll);
    poll = null;
  }

  function closePrompt(): void {
    prompt = null;
    shownText = null;
    if (tick !== null) clearInterval(tick);
    tick = null;
  }

  function pushPrompt(): void {
    if (!prompt) return;
    const bubble = idleBubble(now() - prompt.since);
    if (bubble.body === shownText) return;
    shownText = bubble.body;
    void notify(bubble).catch(() => undefined);
  }

  async function checkIdle(): Promise<void> {
    const primary = ops.state.primary;
    if (!available || !primary || primary.started_at === null || primary.started_at === undefined) return;
    let idle: number | null;
    try {
      idle = await idleSeconds();
    } catch {
      idle = null;
    }
    if (idle === null || idle === undefined) {
      available = false;
      stopPolling();
      return;
    }
    if (idle < idleThresholdSeconds(thresholdText)) {
      kept = false;
      return;
    }
    if (kept || prompt) return;
    // Never before the timer really began running: a resume back-dates its start.
    prompt = { since: Math.max(ops.runningSince(primary), now() - idle) };
    pushPrompt();
    tick = setInterval(pushPrompt, TICK_MS);
  }

  /** Polls while idle detection works and a primary timer runs; restarts when either changes. */
  function restart(): void {
    stopPolling();
    const primary = ops.state.primary;
    watched = primary ? `${primary.id}@${primary.started_at ?? ""}@${thresholdText ?? ""}` : null;
    if (!available || !primary || primary.started_at === null || primary.started_at === undefined) return;
    void checkIdle();
    poll = setInterval(() => void checkIdle(), IDLE_POLL_MS);
  }

  /** Called on every change of the timer state: restarts only when the primary timer changed. */
  function primaryChanged(): void {
    const primary = ops.state.primary;
    const key = primary ? `${primary.id}@${primary.started_at ?? ""}@${thresholdText ?? ""}` : null;
    if (key !== watched) restart();
  }

  async function loadSettings(): Promise<void> {
    const v = await readSettingText(settingGet, "idle_minutes");
    if (v === undefined || v === thresholdText) return;
    thresholdText = v;
    restart();
  }

  /** The answer to the idle bubble; null when it was closed without one. */
  async function answer(action: string | null): Promise<void> {
    if (!prompt) return;
    const since = prompt.since;
    const noted: Entry | null = ops.state.primary;
    closePrompt();
    if (action === null || action === "keep") {
      kept = true;
      return;
    }
    if (action === "discard") {
      await ops.stopTimer(since);
    } else if (action === "resume") {
      await ops.stopTimer(since);
      await ops.startTimer(ops.state.startTemplate);
    } else if (action === "separate") {
      await ops.stopTimer(since);
      if (noted) {
        const t = now();
        try {
          await entrySave({
            id: newLocalId(nowMs()),
            project_id: noted.project_id,
            activity_id: noted.activity_id ?? null,
            task_id: noted.task_id ?? null,
            ticket_id: noted.ticket_id ?? null,
            spent_on: ops.today(),
            started_at: since,
            ended_at: t,
            seconds: t - since,
            dirty: 1,
          });
        } catch (e) {
          ops.setError(typeof e === "string" ? e : String(e));
        }
        await ops.reloadTimers();
        await ops.refreshStatus();
      }
    }
  }

  return {
    loadSettings,
    primaryChanged,
    restart,
    checkIdle,
    answer,
    /** A timer was started or resumed: the next idle stretch may prompt again. */
    clearKept: () => {
      kept = false;
    },
    get prompt() {
      return prompt;
    },
    get kept() {
      return kept;
    },
    get available() {
      return available;
    },
    dispose(): void {
      stopPolling();
      closePrompt();
    },
  };
}
