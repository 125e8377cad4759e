// The rule dialog's new rule and its "Pick from" list, without the page.
import { newLocalId } from "../native/localId";
import type { Tab, TrackerRule } from "../native/types";
import { hostOf as siteHost } from "../activity/group";
import { fuzzyScore } from "../ui/combo/fuzzy";

export interface CandidateItem {
  id: string;
  label: string;
}
export interface CandidateGroup {
  key: string;
  header: string;
  items: CandidateItem[];
}

export interface OpenTab {
  origin?: unknown;
  title?: unknown;
}

/** What the dialog gathers when it opens; `recentTerms` are the suggestions' terms, in their order. */
export interface CandidateSources {
  openApps: string[] | null;
  openTabs: OpenTab[];
  recentTerms: string[];
  lastPage: Tab | null;
}

export const emptySources = (): CandidateSources => ({ openApps: null, openTabs: [], recentTerms: [], lastPage: null });

export const RECENT_DAYS = 7;

export function newTrackerRule(position: number, term = ""): TrackerRule {
  return {
    id: newLocalId(),
    term,
    match_mode: "phrase",
    project_id: "",
    activity_id: null,
    task_id: null,
    ticket_id: null,
    description: "",
    when_running: 0,
    auto_start: 0,
    enabled: 1,
    position,
  };
}

export const matches = (query: string, label: string) => fuzzyScore(query, label) !== null;

/** The URL's host without a leading "www.", or null when there is none. */
export function hostOf(url: unknown): string | null {
  return (typeof url === "string" && siteHost(url)) || null;
}

const byLocale = (a: string, b: string) => a.localeCompare(b);

function tabItems(tabs: OpenTab[]): CandidateItem[] {
  const hosts = new Map<string, { count: number; title: string }>();
  for (const tab of tabs) {
    const host = hostOf(tab.origin);
    if (!host) continue;
    const seen = hosts.get(host);
    if (seen) seen.count += 1;
    else hosts.set(host, { count: 1, title: typeof tab.title === "string" ? tab.title.trim() : "" });
  }
  return [...hosts.keys()].sort(byLocale).map((host) => {
    const { count, title } = hosts.get(host)!;
    const label = count > 1 ? `${host} · ${count} tabs` : title !== "" ? `${title} — ${host}` : host;
    return { id: host, label };
  });
}

/**
 * The groups of the "Pick from" list for a query: last page, open tabs, open applications, recent
 * suggestions; an id already listed (by its lower-case form) is left out of later groups.
 */
export function ruleCandidates(sources: CandidateSources, query: string): CandidateGroup[] {
  const lastHost = sources.lastPage ? hostOf(sources.lastPage.url) : null;
  const raw: CandidateGroup[] = [
    { key: "last-page", header: "Last page", items: lastHost ? [{ id: lastHost, label: lastHost }] : [] },
    { key: "tabs", header: "Open tabs", items: tabItems(sources.openTabs) },
    {
      key: "open",
      header: "Open now",
      items: (sources.openApps ?? [])
        .map((name) => name.trim())
        .sort(byLocale)
        .map((name) => ({ id: name, label: name })),
    },
    {
      key: "recent",
      header: `Recent (${RECENT_DAYS} days)`,
      items: sources.recentTerms.map((term) => ({ id: term, label: term.trim() })),
    },
  ];
  const taken = new Set<string>();
  const groups: CandidateGroup[] = [];
  for (const group of raw) {
    const items: CandidateItem[] = [];
    for (const item of group.items) {
      if (query !== "" && !matches(query, item.label)) continue;
      const id = item.id.trim();
      const key = id.toLowerCase();
      if (id === "" || taken.has(key)) continue;
      taken.add(key);
      items.push({ id, label: item.label });
    }
    if (items.length > 0) groups.push({ ...group, items });
  }
  return groups;
}

/** Save needs a term that is not blank and a project. */
export const canSave = (rule: TrackerRule) => rule.term.trim() !== "" && rule.project_id !== "";

export function ruleHint(rule: TrackerRule): string | null {
  if (rule.term.trim() === "") return "A rule needs a term — an empty one would match every window on this computer.";
  if (rule.project_id === "") return "Pick a project — a rule with none has nothing to start a timer against.";
  return null;
}
