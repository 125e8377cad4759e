// The "Recent" group: the terms the rule suggestions offer for the last days' activity, with no
// rules and no thresholds, so everything used at all is offered.
import { groupActivity } from "../activity/group";
import { findSuggestions } from "../activity/suggestions";
import type { ActivityRow } from "../native/types";

export function recentTerms(rows: ActivityRow[], from: number, to: number): string[] {
  const groups = groupActivity(rows, "dynamic", from, to);
  return findSuggestions(groups, [], [], { minVisits: 1, minSeconds: 0 }).map((s) => s.term);
}
