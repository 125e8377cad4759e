// The suggestion check of the timer window: on activity that no rule covers, at most every half
// hour, the best suggestion that is neither turned off nor snoozed becomes a bubble.
import { groupActivity } from "../activity/group";
import { findSuggestions, snoozedKeys, snoozeSuggestion, type Suggestion } from "../activity/suggestions";
import { activityForRange, notifications, notify, settingGet } from "../native/commands";
import {
  readSuggestIgnored,
  readSuggestSnoozed,
  settingKeys,
  writeSuggestIgnored,
  writeSuggestSnoozed,
  type SuggestIgnored,
  type SuggestSnoozed,
} from "../native/settings";
import type { Bubble, TrackerRule } from "../native/types";
import { dayRange, formatDay, formatHours } from "../time/days";
import { readSettingText } from "./settingsText";

export const CHECK_EVERY_SECONDS = 1800;
export const SUGGEST_PREFIX = "suggest:";

export function suggestionBubble(s: Suggestion): Bubble {
  return {
    kind: `${SUGGEST_PREFIX}${s.key}`,
    title: `Track ${s.label}?`,
    body: `${s.visits} times today, ${formatHours(s.seconds)} in all, and no tracking rule covers it.`,
    actions: [
      { id: "notnow", label: "Not now", primary: false, target: null },
      { id: "never", label: "Never", primary: false, target: null },
      { id: "addrule", label: "Add rule", primary: true, target: `rule:${s.term}` },
    ],
    fadeMs: null,
  };
}

/** The ignored list as stored, or undefined when it cannot be read (never taken for an empty list). */
async function storedIgnored(): Promise<SuggestIgnored[] | undefined> {
  const text = await readSettingText(settingGet, settingKeys.suggestIgnored);
  if (text === undefined) return undefined;
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (e): e is SuggestIgnored => typeof e === "object" && e !== null && !Array.isArray(e) && typeof e.key === "string",
    );
  } catch {
    return [];
  }
}

export type SuggestionCheck = ReturnType<typeof createSuggestionCheck>;

export function createSuggestionCheck(rules: () => readonly TrackerRule[], nowMs: () => number = () => Date.now()) {
  const now = () => Math.floor(nowMs() / 1000);
  let ignored: SuggestIgnored[] = [];
  let snoozed: SuggestSnoozed[] = [];
  let bubblesOn = true;
  let pending: Suggestion | null = null;
  // Set once the pending suggestion's bubble was queued; only then can the queue be seen without it.
  let queued = false;
  let lastCheck = 0;
  let checking = false;

  function release(): void {
    pending = null;
    queued = false;
  }

  /**
   * The bubble queue holds five bubbles and drops the oldest without a closing event: a pending
   * suggestion whose bubble is no longer queued is released, so suggestions keep coming.
   */
  function queueChanged(bubbles: readonly Bubble[]): void {
    if (!pending || !queued) return;
    const kind = `${SUGGEST_PREFIX}${pending.key}`;
    if (!bubbles.some((b) => b.kind === kind)) release();
  }

  async function stillQueued(): Promise<boolean> {
    if (!pending) return false;
    try {
      queueChanged(await notifications());
    } catch {
      // Unknown: keep it pending.
    }
    return pending !== null;
  }

  async function checkSuggestions(): Promise<void> {
    if (checking) return;
    checking = true;
    try {
      if (await stillQueued()) return;
      const t = now();
      if (t - lastCheck < CHECK_EVERY_SECONDS) return;
      lastCheck = t;
      const [from, to] = dayRange(formatDay(new Date(nowMs())));
      let rows;
      try {
        rows = await activityForRange(from, to);
      } catch {
        return;
      }
      const groups = groupActivity(rows, "dynamic", from, to);
      const excluded = [...ignored.map((i) => i.key), ...snoozedKeys(snoozed, t)];
      const best = findSuggestions(groups, rules(), excluded)[0];
      if (!best) return;
      snoozed = snoozeSuggestion(snoozed, best.key, t);
      await writeSuggestSnoozed(snoozed).catch(() => undefined);
      if (!bubblesOn) return;
      pending = best;
      await notify(suggestionBubble(best)).catch(() => undefined);
      if (pending === best) queued = true;
    } finally {
      checking = false;
    }
  }

  /** The answer to a suggestion bubble; action null when it was dismissed. */
  async function answer(key: string, action: string | null): Promise<void> {
    const label = pending?.key === key ? pending.label : key;
    if (pending?.key === key) release();
    if (action !== "never") return;
    const stored = await storedIgnored();
    if (stored === undefined) return;
    const next = [...stored.filter((i) => i.key !== key), { key, label }];
    try {
      await writeSuggestIgnored(next);
    } catch {
      return;
    }
    ignored = next;
  }

  /** Re-reads the lists and the bubble flag: a failed list read gives an empty list, a failed flag read keeps it. */
  async function loadSettings(): Promise<void> {
    const [i, s, flag] = await Promise.all([
      readSuggestIgnored(),
      readSuggestSnoozed(),
      readSettingText(settingGet, settingKeys.suggestNotify),
    ]);
    ignored = i;
    snoozed = s;
    if (flag !== undefined) bubblesOn = flag !== "0";
  }

  return {
    checkSuggestions,
    answer,
    queueChanged,
    loadSettings,
    get pending() {
      return pending;
    },
    get snoozed() {
      return snoozed;
    },
    get ignored() {
      return ignored;
    },
  };
}
