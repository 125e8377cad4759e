// The autotracker: starts, keeps, overlaps and stops timers from the tracking rules as the
// application in front changes. Decisions are taken at once on what the window holds; their
// actions run one at a time through a queue of their own.
import * as commands from "../native/commands";
import { openAppNames } from "../native/settings";
import type { Bubble, CurrentBlock, Entry, TrackerRule } from "../native/types";
import { liveSeconds, type TimerOps, type TimerTarget } from "../timer/operations";
import {
  declinedRecently,
  firstRulePerProject,
  matchingRules,
  ruleAppOpen,
  ruleTemplate,
  sameTimer,
  type RefusalMemory,
} from "../timer/rules";
import { setLongTimeout } from "../time/timeout";
import { readSettingText } from "./settingsText";

export interface AutotrackerSettings {
  enabled: boolean;
  minSeconds: number;
  stopNoMatch: boolean;
  graceSeconds: number;
  parallel: boolean;
  parallelAllowed: boolean;
}

export const defaultAutotrackerSettings = (): AutotrackerSettings => ({
  enabled: false,
  minSeconds: 0,
  stopNoMatch: false,
  graceSeconds: 600,
  parallel: false,
  parallelAllowed: false,
});

export interface AutotrackerCommands {
  activityCurrent(): Promise<CurrentBlock | null>;
  openAppNames(): Promise<string[] | null>;
  notify(bubble: Bubble): Promise<unknown>;
  trackerRules(): Promise<TrackerRule[]>;
  settingGet(key: string): Promise<string | null>;
}

export interface AutotrackerDeps {
  nowMs?: () => number;
  commands?: Partial<AutotrackerCommands>;
  /** Whether the person is signed in, as the window knows it. */
  signedIn: () => boolean;
  /** The project's label from the window's label cache, else its id. */
  projectLabel?: (projectId: string) => string;
  /** Runs on every block that no enabled rule matches. */
  checkSuggestions?: () => void;
}

const numberOr = (text: string, fallback: number) => {
  if (text.trim() === "") return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
};

/** The settings as the settings window writes them; `old` stands where a read fails. */
export async function readAutotrackerSettings(
  get: (key: string) => Promise<string | null>,
  old: AutotrackerSettings,
): Promise<AutotrackerSettings> {
  const [enabled, minSeconds, stopNoMatch, grace, parallel, account, multiple] = await Promise.all(
    [
      "tracker_enabled",
      "tracker_min_seconds",
      "tracker_stop_no_match",
      "tracker_grace_seconds",
      "tracker_parallel",
      "account_parallel_timers",
      "multiple_timers",
    ].map((key) => readSettingText(get, key)),
  );
  const flag = (v: string | null | undefined, was: boolean) => (v === undefined ? was : v === "1");
  return {
    enabled: flag(enabled, old.enabled),
    minSeconds: minSeconds === undefined ? old.minSeconds : (numberOr(minSeconds ?? "", 0) ?? 0),
    stopNoMatch: flag(stopNoMatch, old.stopNoMatch),
    graceSeconds: grace === undefined ? old.graceSeconds : grace === null || grace === "" ? 600 : (numberOr(grace, 600) ?? 0),
    parallel: flag(parallel, old.parallel),
    parallelAllowed:
      account === undefined || multiple === undefined ? old.parallelAllowed : account === "1" && multiple === "1",
  };
}

export type Autotracker = ReturnType<typeof createAutotracker>;

export function createAutotracker(ops: TimerOps, deps: AutotrackerDeps) {
  const nowMs = deps.nowMs ?? (() => Date.now());
  const cmd: AutotrackerCommands = {
    activityCurrent: commands.activityCurrent,
    openAppNames,
    notify: commands.notify,
    trackerRules: commands.trackerRules,
    settingGet: commands.settingGet,
    ...deps.commands,
  };
  const now = () => Math.floor(nowMs() / 1000);

  let settings = defaultAutotrackerSettings();
  let rules: TrackerRule[] = [];
  let offer: TrackerRule | null = null;
  const refusals: RefusalMemory = new Map();
  // The stored waits may be any number of seconds, so both timers wait out any length.
  let cancelWaitTimer: (() => void) | null = null;
  let cancelGraceTimer: (() => void) | null = null;
  let queue: Promise<void> = Promise.resolve();

  function enqueue(action: () => Promise<void>): Promise<void> {
    queue = queue.then(action).catch(() => undefined);
    return queue;
  }

  // --- Offers ---

  function pushOffer(): void {
    if (!offer) return;
    const label = deps.projectLabel?.(offer.project_id) || offer.project_id;
    void cmd
      .notify({
        kind: "autostart",
        title: `Start tracking ${label}?`,
        body: `Matched your “${offer.term}” tracking rule.`,
        actions: [
          { id: "ignore", label: "Ignore", primary: false, target: null },
          { id: "start", label: "Start", primary: true, target: null },
        ],
        fadeMs: null,
      })
      .catch(() => undefined);
  }

  function acceptOffer(): void {
    if (!offer) return;
    const rule = offer;
    offer = null;
    void enqueue(() => actOnRule(rule, []));
  }

  function refuseOffer(): void {
    if (!offer) return;
    refusals.set(offer.id, now());
    offer = null;
  }

  // --- Grace ---

  function armGraceStop(): void {
    if (cancelGraceTimer !== null) return;
    cancelGraceTimer = setLongTimeout(() => {
      cancelGraceTimer = null;
      void enqueue(onGraceExpired);
    }, Math.max(0, settings.graceSeconds) * 1000);
  }

  function cancelGraceStop(): void {
    cancelGraceTimer?.();
    cancelGraceTimer = null;
  }

  // --- Decisions ---

  function cancelWait(): void {
    cancelWaitTimer?.();
    cancelWaitTimer = null;
  }

  function onActivityBlock(block: CurrentBlock, recheck = false): void {
    if (!recheck) cancelWait();
    if (!deps.signedIn() || !settings.enabled) return;
    const subject = { app: block.app, title: block.title, url: block.url };
    const matching = matchingRules(rules, subject);
    const first = matching[0] ?? null;
    const refused = declinedRecently(
      refusals,
      matching.map((r) => r.id),
      first?.id ?? "",
      now(),
    );
    if (!first) {
      if (settings.stopNoMatch) void enqueue(onNoMatch);
      offer = null;
      deps.checkSuggestions?.();
      return;
    }
    if (ops.state.autotracker.overlapId === null) cancelGraceStop();
    if (settings.minSeconds > 0 && !recheck) {
      cancelWaitTimer = setLongTimeout(() => {
        cancelWaitTimer = null;
        cmd.activityCurrent().then(
          (current) => {
            if (current) onActivityBlock(current, true);
          },
          () => undefined,
        );
      }, settings.minSeconds * 1000);
      return;
    }
    const primary = ops.state.primary;
    if (primary && primary.id !== ops.state.autotracker.runningId && first.when_running !== 1) return;
    const parallelRules = settings.parallel && settings.parallelAllowed ? firstRulePerProject(matching).slice(1) : [];
    if (first.auto_start === 1) {
      void enqueue(() => actOnRule(first, parallelRules));
      return;
    }
    if (!refused) {
      offer = first;
      pushOffer();
    }
  }

  // --- Actions (queued) ---

  const targetOf = (rule: TrackerRule): TimerTarget => ({
    project_id: rule.project_id,
    activity_id: rule.activity_id ?? null,
    task_id: rule.task_id ?? null,
    ticket_id: rule.ticket_id ?? null,
  });

  /**
   * Ends the timers a rule replaces: the running overlap at once, then the current timer, which,
   * when it is the main timer and an overlap ran, ends where the overlap began.
   */
  async function endReplaced(current: Entry | null, overlap: Entry | null, overlapAt: number | null, isMain: boolean) {
    const t = now();
    if (overlap) await ops.stopTimer(t, overlap);
    if (current) await ops.stopTimer(isMain && overlap ? (overlapAt ?? t) : t, current);
  }

  async function actOnRule(rule: TrackerRule, parallelRules: TrackerRule[]): Promise<void> {
    offer = null;
    const template = ruleTemplate(rules, rule);
    const target = targetOf(rule);
    const { primary, parallel } = await ops.runningTimers();
    const all = [...(primary ? [primary] : []), ...parallel];
    const a = ops.state.autotracker;
    const main = a.runningId === null ? null : (all.find((e) => e.id === a.runningId) ?? null);
    const overlap = a.overlapId === null ? null : (all.find((e) => e.id === a.overlapId) ?? null);
    if (a.overlapId !== null && !overlap) await ops.setOverlap(null);
    const overlapAt = ops.state.autotracker.overlapAt;
    const current = main ?? primary ?? null;
    const overlapStart = () => (overlap && overlapAt !== null ? overlapAt : now());

    if (current && sameTimer(current, template)) {
      // A: already tracked; an overlap that ran gives its time back to the main timer.
      cancelGraceStop();
      if (overlap) {
        const noted = overlapAt;
        await ops.stopTimer(now(), overlap);
        if (current === main && noted !== null) {
          const t = now();
          const seconds = Math.max(0, liveSeconds(main, t) - Math.max(0, t - noted));
          const saved = await ops.saveShown({ ...main, seconds, started_at: t - seconds, updated_at: t });
          if (saved) {
            await ops.reloadTimers();
            await ops.refreshStatus();
          }
        }
      }
    } else if (overlap && sameTimer(overlap, template)) {
      // B: still in the overlap's application.
      armGraceStop();
    } else {
      const other = all.find((e) => sameTimer(e, template));
      if (other) {
        // C: another running timer already tracks this work.
        if (a.parallelIds.includes(other.id)) {
          await ops.setParallelIds(ops.state.autotracker.parallelIds.filter((id) => id !== other.id));
          if (main && rule.when_running !== 1) {
            const start = overlapStart();
            if (overlap) await ops.stopTimer(now(), overlap);
            await ops.setOverlap(other.id, start);
            armGraceStop();
          } else {
            cancelGraceStop();
            await endReplaced(main, overlap, overlapAt, true);
            await ops.setRunningId(other.id);
          }
        }
      } else if (main && rule.when_running !== 1) {
        // D: an overlap begins, or moves to another rule.
        const start = overlapStart();
        if (overlap) await ops.stopTimer(now(), overlap);
        const id = await ops.resumeTimer(target, template.notes, true);
        await ops.setOverlap(id, start);
        if (id !== null) armGraceStop();
      } else {
        // E: the rule takes over, unless the person's own timer runs and the rule may not interrupt it.
        if (current && rule.when_running !== 1) return;
        cancelGraceStop();
        await endReplaced(current, overlap, overlapAt, current !== null && current === main);
        const id = await ops.resumeTimer(target, template.notes);
        await ops.setRunningId(id);
      }
    }
    await syncParallelTimers(parallelRules);
  }

  async function syncParallelTimers(parallelRules: TrackerRule[]): Promise<void> {
    const templates = parallelRules.map((r) => ruleTemplate(rules, r));
    const { primary, parallel } = await ops.runningTimers();
    const ownedIds = ops.state.autotracker.parallelIds;
    const owned = parallel.filter((e) => ownedIds.includes(e.id));
    const keep: string[] = [];
    for (const timer of owned) {
      if (templates.some((t) => sameTimer(timer, t))) keep.push(timer.id);
      else await ops.stopTimer(now(), timer);
    }
    const busy: { project_id?: string | null; notes?: string | null }[] = [...(primary ? [primary] : []), ...parallel];
    for (const [i, rule] of parallelRules.entries()) {
      const template = templates[i];
      if (busy.some((b) => sameTimer(b, template))) continue;
      const id = await ops.resumeTimer(targetOf(rule), template.notes, true);
      if (id !== null) {
        keep.push(id);
        busy.push(template);
      }
    }
    await ops.setParallelIds(keep);
  }

  async function onGraceExpired(): Promise<void> {
    const { primary, parallel } = await ops.runningTimers();
    const a = ops.state.autotracker;
    const main = [...(primary ? [primary] : []), ...parallel].find((e) => e.id === a.runningId) ?? null;
    const overlapSet = a.overlapId !== null;
    if (main) await ops.stopTimer(undefined, main);
    if (!overlapSet) await syncParallelTimers([]);
  }

  async function onNoMatch(): Promise<void> {
    const { primary, parallel } = await ops.runningTimers();
    const a = ops.state.autotracker;
    const main = a.runningId === null ? null : ([...(primary ? [primary] : []), ...parallel].find((e) => e.id === a.runningId) ?? null);
    if (!main && a.parallelIds.length === 0) {
      cancelGraceStop();
      return;
    }
    armGraceStop();
    if (main && ops.state.autotracker.overlapId === null && ruleAppOpen(rules, main, await cmd.openAppNames())) {
      cancelGraceStop();
    }
  }

  /** Re-reads the settings and rules; a failed read keeps what was read before. */
  async function loadSettings(): Promise<void> {
    const [next, list] = await Promise.all([
      readAutotrackerSettings(cmd.settingGet, settings),
      cmd.trackerRules().then(
        (r) => r,
        () => null,
      ),
    ]);
    settings = next;
    if (list) rules = list;
  }

  return {
    onActivityBlock,
    acceptOffer,
    refuseOffer,
    loadSettings,
    /** The label cache was read again: a pending offer is shown again with the new labels. */
    labelsChanged: pushOffer,
    get settings() {
      return settings;
    },
    get rules() {
      return rules;
    },
    get pendingOffer() {
      return offer;
    },
    /** Resolves once every queued action has run. */
    whenIdle: () => queue,
    /** Stops the wait and grace timers (the window goes away). */
    dispose(): void {
      cancelWait();
      cancelGraceStop();
    },
  };
}
