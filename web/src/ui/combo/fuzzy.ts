// The combo box's filter and the list builders its owners share.
import type { CacheRow } from "../../native/types";

/** Null when the text lacks the query's characters in order; otherwise a number (lower is closer). */
export function fuzzyScore(query: string, text: string): number | null {
  if (query === "") return 0;
  const q = Array.from(query.toLowerCase());
  const t = Array.from(text.toLowerCase());
  let score = 0;
  let from = 0;
  for (const ch of q) {
    let at = -1;
    for (let i = from; i < t.length; i++) {
      if (t[i] === ch) {
        at = i;
        break;
      }
    }
    if (at < 0) return null;
    score += at === from && from > 0 ? 0 : at - from + 1;
    from = at + 1;
  }
  return score;
}

export interface ComboItem {
  id: string;
  label: string;
}

export interface ComboGroup {
  key: string;
  header?: string;
  items: ComboItem[];
}

export interface Activity {
  id: string;
  name: string;
}

export interface CompanyGroup {
  company: string;
  projects: CacheRow[];
}

const collate = (a: string, b: string) => a.localeCompare(b);

/** Companies in locale order, the projects without a company last; projects by name inside. */
export function groupByCompany(projects: readonly CacheRow[]): CompanyGroup[] {
  const byCompany = new Map<string, CacheRow[]>();
  for (const p of projects) {
    const company = p.sub ?? "";
    const list = byCompany.get(company) ?? [];
    list.push(p);
    byCompany.set(company, list);
  }
  const companies = [...byCompany.keys()].filter((c) => c !== "").sort(collate);
  if (byCompany.has("")) companies.push("");
  return companies.map((company) => ({
    company,
    projects: [...byCompany.get(company)!].sort((a, b) => collate(a.label, b.label)),
  }));
}

export function projectGroups(projects: readonly CacheRow[], query: string): ComboGroup[] {
  const kept = query === "" ? projects : projects.filter((p) => fuzzyScore(query, `${p.sub ?? ""} ${p.label}`) !== null);
  return groupByCompany(kept).map(({ company, projects: list }) => ({
    key: company === "" ? " none" : company,
    ...(company === "" ? {} : { header: company }),
    items: list.map((p) => ({ id: p.id, label: p.label })),
  }));
}

export function activityGroups(activities: readonly Activity[], query: string): ComboGroup[] {
  const kept = activities.filter((a) => fuzzyScore(query, a.name) !== null);
  if (kept.length === 0) return [];
  return [{ key: "all", items: kept.map((a) => ({ id: a.id, label: a.name })) }];
}

/**
 * The row of the listed groups that Enter picks until the arrows move it: with no search text the
 * current choice, so Enter on a list just opened keeps it (and with a choice the list lacks, Enter
 * picks nothing); with a search text or no choice, the first row. -1 for no row.
 */
export function startRow(groups: readonly ComboGroup[], query: string, selectedId?: string | null): number {
  const rows = groups.flatMap((g) => g.items);
  if (query !== "" || selectedId == null) return rows.length > 0 ? 0 : -1;
  return rows.findIndex((r) => r.id === selectedId);
}

export interface FocusEntry {
  combo: string | null;
  element: HTMLElement | null;
  disabled: boolean;
}

/** The position of the next enabled entry in that direction, or null. */
export function nextFocusable(list: readonly FocusEntry[], position: number, backwards: boolean): number | null {
  if (position < 0) return null;
  const step = backwards ? -1 : 1;
  for (let i = position + step; i >= 0 && i < list.length; i += step) {
    if (!list[i].disabled) return i;
  }
  return null;
}
