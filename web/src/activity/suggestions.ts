// Rule suggestions: applications and websites the person keeps returning to that no tracking
// rule covers, ranked from grouped activity. Pure functions; the check that shows them as
// bubbles runs in the timer window (autotracker/suggestCheck.ts).
import type { SuggestSnoozed } from "../native/settings";
import type { TrackerRule } from "../native/types";
import { ruleMatches } from "../timer/rules";
import { hostOf, isLoginWindow, type ActivityGroup } from "./group";

export interface Suggestion {
  key: string;
  kind: "app" | "site";
  label: string;
  term: string;
  visits: number;
  seconds: number;
}

export interface SuggestionOptions {
  minVisits?: number;
  minSeconds?: number;
}

type Axis = "title" | "path";

interface Candidate extends Suggestion {
  group: string;
  axis: Axis;
  seg: string;
  lastEnd: number;
}

/** A later visit counts only when it starts this long after the previous one ended. */
export const VISIT_GAP_SECONDS = 300;
export const DEFAULT_MIN_VISITS = 3;
export const DEFAULT_MIN_SECONDS = 600;
const DAY_SECONDS = 86_400;

const SEPARATOR = /\s[—–|·]\s|\s-\s/u;

/** The title's first part before a separator such as " — " or " - "; empty when it is just the name. */
export function titlePart(title: string, name: string): string {
  const t = (title ?? "").trim();
  if (t === "") return "";
  const n = (name ?? "").trim().toLowerCase();
  if (t.toLowerCase() === n) return "";
  const part = t.split(SEPARATOR)[0].trim();
  if (part.toLowerCase() === n) return "";
  return part;
}

export function firstPathSegment(url: string): string {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    return "";
  }
  return (path.split("/").find((s) => s !== "") ?? "").toLowerCase();
}

/** The term a group offers for a new rule: its site's host, else its application name. */
export function suggestionTerm(group: Pick<ActivityGroup, "url" | "app">): string {
  return hostOf(group.url) || (group.app ?? "").trim();
}

export function findSuggestions(
  groups: readonly ActivityGroup[],
  rules: readonly TrackerRule[],
  excluded: Iterable<string>,
  options: SuggestionOptions = {},
): Suggestion[] {
  const minVisits = options.minVisits ?? DEFAULT_MIN_VISITS;
  const minSeconds = options.minSeconds ?? DEFAULT_MIN_SECONDS;
  const excludedKeys = new Set(excluded);
  const kept = groups.filter((g) => !isLoginWindow(g));

  const browsers = new Set(kept.filter((g) => hostOf(g.url) !== "").map((g) => g.app_key));

  const preferred = new Map<string, Axis>();
  for (const key of excludedKeys) {
    const at = key.search(/[#/]/);
    if (at > 0 && !preferred.has(key.slice(0, at))) preferred.set(key.slice(0, at), key[at] === "#" ? "title" : "path");
  }

  const candidates = new Map<string, Candidate>();
  const add = (group: ActivityGroup, c: Omit<Candidate, "visits" | "seconds" | "lastEnd">) => {
    if (excludedKeys.has(c.key)) return;
    const known = candidates.get(c.key);
    if (!known) {
      candidates.set(c.key, { ...c, visits: 1, seconds: group.seconds, lastEnd: group.ended_at });
      return;
    }
    if (group.started_at >= known.lastEnd + VISIT_GAP_SECONDS) known.visits++;
    known.seconds += group.seconds;
    known.lastEnd = Math.max(known.lastEnd, group.ended_at);
  };

  for (const group of kept) {
    const host = hostOf(group.url);
    if (!host && browsers.has(group.app_key)) continue;
    if (rules.some((r) => ruleMatches(r.term, r.match_mode, { app: group.app, title: group.label, url: group.url }))) continue;
    if (!host) {
      const name = (group.app ?? "").trim();
      if (name === "") continue;
      const g = `app:${group.app_key}`;
      if (excludedKeys.has(g)) continue;
      if (!preferred.has(g)) add(group, { key: g, kind: "app", label: name, term: name, group: g, axis: "title", seg: "" });
      const part = titlePart(group.label, group.app);
      if (part) {
        const seg = part.toLowerCase();
        add(group, { key: `${g}#${seg}`, kind: "app", label: `${part} (${name})`, term: part, group: g, axis: "title", seg });
      }
      continue;
    }
    const g = `site:${host}`;
    if (excludedKeys.has(g)) continue;
    if (!preferred.has(g)) add(group, { key: g, kind: "site", label: host, term: host, group: g, axis: "path", seg: "" });
    const segment = firstPathSegment(group.url);
    if (segment) {
      const text = `${host}/${segment}`;
      add(group, { key: `${g}/${segment}`, kind: "site", label: text, term: text, group: g, axis: "path", seg: segment });
    }
    const part = titlePart(group.label, host);
    if (part) {
      const seg = part.toLowerCase();
      add(group, { key: `${g}#${seg}`, kind: "site", label: `${part} (${host})`, term: part, group: g, axis: "title", seg });
    }
  }

  const qualifying = [...candidates.values()].filter((c) => c.visits >= minVisits && c.seconds >= minSeconds);
  const perGroup = new Map<string, { path: number; title: number; whole: boolean }>();
  for (const c of qualifying) {
    const counts = perGroup.get(c.group) ?? { path: 0, title: 0, whole: false };
    if (c.seg === "") counts.whole = true;
    else counts[c.axis]++;
    perGroup.set(c.group, counts);
  }
  const choice = new Map<string, Axis | null>();
  for (const [g, counts] of perGroup) {
    const axes: Axis[] = ["path", "title"];
    const pref = preferred.get(g);
    let chosen: Axis | null;
    const many = axes.find((a) => counts[a] >= 2);
    if (many) chosen = many;
    else if (counts.whole) chosen = null;
    else if (pref && counts[pref] >= 1) chosen = pref;
    else chosen = axes.find((a) => counts[a] >= 1) ?? null;
    choice.set(g, chosen);
  }

  return qualifying
    .filter((c) => {
      const chosen = choice.get(c.group) ?? null;
      return c.seg === "" ? chosen === null : c.axis === chosen;
    })
    .map(({ key, kind, label, term, visits, seconds }) => ({ key, kind, label, term, visits, seconds }))
    .sort((a, b) => b.seconds - a.seconds || a.key.localeCompare(b.key));
}

/** Snoozes a key for one day, doubling with each snooze in a row up to sixteen days. */
export function snoozeSuggestion(list: readonly SuggestSnoozed[], key: string, now: number): SuggestSnoozed[] {
  const previous = list.find((r) => r.key === key);
  const times = 1 + (typeof previous?.times === "number" ? previous.times : 0);
  const until = now + DAY_SECONDS * 2 ** Math.min(times - 1, 4);
  return [...list.filter((r) => r.key !== key && r.until > now), { key, until, times }];
}

export function snoozedKeys(list: readonly SuggestSnoozed[], now: number): string[] {
  return list.filter((r) => r.until > now).map((r) => r.key);
}
