// Tracking rules: whether a rule matches what is in front, their order, and the timer a rule
// stands for. Pure functions, no state and no commands.
import type { TrackerRule } from "../native/types";

/** What a rule is matched against; a missing part counts as empty text. */
export interface MatchSubject {
  app?: string | null;
  title?: string | null;
  url?: string | null;
}

/** A timer's target with its notes: what a rule starts and what makes two entries one timer. */
export interface EntryTemplate {
  project_id: string;
  activity_id: string | null;
  task_id: string | null;
  ticket_id: string | null;
  notes: string;
}

/** Anything with a target and possibly notes: templates, entries, rules turned into entries. */
export interface TargetLike {
  project_id?: string | null;
  activity_id?: string | null;
  task_id?: string | null;
  ticket_id?: string | null;
  notes?: string | null;
}

/** The person's refusals of offered rules: rule id to the Unix time of the refusal. */
export type RefusalMemory = Map<string, number>;

/** A refused rule is offered again once no matching block came for this long. */
export const REFUSAL_SECONDS = 900;

const WHITE_SPACE = /\s+/u;

export function ruleMatches(term: string, mode: string | null | undefined, subject: MatchSubject): boolean {
  const needle = (term ?? "").trim().toLowerCase();
  if (needle === "") return false;
  const haystack = `${subject.app ?? ""} ${subject.title ?? ""} ${subject.url ?? ""}`.toLowerCase();
  if (mode === "words") {
    return needle.split(WHITE_SPACE).every((word) => haystack.includes(word));
  }
  return haystack.includes(needle);
}

export function ruleApplies(rule: TrackerRule, subject: MatchSubject): boolean {
  return rule.enabled === 1 && ruleMatches(rule.term, rule.match_mode, subject);
}

/** By position, then by id (local ids sort by creation time). */
export function compareRules(a: TrackerRule, b: TrackerRule): number {
  const pa = a.position ?? 0;
  const pb = b.position ?? 0;
  if (pa !== pb) return pa < pb ? -1 : 1;
  return a.id.localeCompare(b.id);
}

export function sortRules(rules: readonly TrackerRule[]): TrackerRule[] {
  return [...rules].sort(compareRules);
}

/** The applying rules in rule order; the first one wins. */
export function matchingRules(rules: readonly TrackerRule[], subject: MatchSubject): TrackerRule[] {
  return sortRules(rules).filter((r) => ruleApplies(r, subject));
}

export function firstMatchingRule(rules: readonly TrackerRule[], subject: MatchSubject): TrackerRule | null {
  return matchingRules(rules, subject)[0] ?? null;
}

/** The first rule of each project, in the order given. */
export function firstRulePerProject(ordered: readonly TrackerRule[]): TrackerRule[] {
  const seen = new Set<string>();
  const kept: TrackerRule[] = [];
  for (const rule of ordered) {
    if (seen.has(rule.project_id)) continue;
    seen.add(rule.project_id);
    kept.push(rule);
  }
  return kept;
}

export function ruleToEntry(rule: TrackerRule): EntryTemplate {
  return {
    project_id: rule.project_id,
    activity_id: rule.activity_id ?? null,
    task_id: rule.task_id ?? null,
    ticket_id: rule.ticket_id ?? null,
    notes: rule.description ?? "",
  };
}

const id = (v: string | null | undefined) => v ?? null;

/** Same project, activity, task and ticket; notes are not compared. */
export function sameTarget(a: TargetLike, b: TargetLike): boolean {
  return (
    id(a.project_id) === id(b.project_id) &&
    id(a.activity_id) === id(b.activity_id) &&
    id(a.task_id) === id(b.task_id) &&
    id(a.ticket_id) === id(b.ticket_id)
  );
}

/** Same target and equal notes: the same timer, which resumes and merges into one entry a day. */
export function sameTimer(a: TargetLike, b: TargetLike): boolean {
  return sameTarget(a, b) && (a.notes ?? "") === (b.notes ?? "");
}

/** The first enabled rule for the same target, else the rule itself. */
export function canonicalRule(rules: readonly TrackerRule[], rule: TrackerRule): TrackerRule {
  const target = ruleToEntry(rule);
  return sortRules(rules).find((r) => r.enabled === 1 && sameTarget(ruleToEntry(r), target)) ?? rule;
}

/** A rule's template, with the description of the first enabled rule for its target. */
export function ruleTemplate(rules: readonly TrackerRule[], rule: TrackerRule): EntryTemplate {
  return { ...ruleToEntry(rule), notes: canonicalRule(rules, rule).description ?? "" };
}

/**
 * Whether the application behind an autotracked timer is open somewhere: some enabled rule for
 * the timer's target matches some open application's name. An unknown list (null) is false.
 */
export function ruleAppOpen(rules: readonly TrackerRule[], entry: TargetLike, openApps: readonly string[] | null): boolean {
  if (!openApps) return false;
  const candidates = rules.filter((r) => r.enabled === 1 && sameTarget(ruleToEntry(r), entry));
  return openApps.some((app) =>
    candidates.some((r) => ruleMatches(r.term, r.match_mode, { app, title: "", url: "" })),
  );
}

/**
 * Ages the refusal memory, refreshes the refusals of every rule that matches now, and tells
 * whether the winning rule is still refused.
 */
export function declinedRecently(memory: RefusalMemory, matchingIds: readonly string[], firstId: string, now: number): boolean {
  for (const [ruleId, at] of [...memory]) {
    if (at <= now - REFUSAL_SECONDS) memory.delete(ruleId);
  }
  for (const ruleId of matchingIds) {
    if (memory.has(ruleId)) memory.set(ruleId, now);
  }
  return memory.has(firstId);
}
