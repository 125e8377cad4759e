import type { TrackerRule } from "../native/types";

/** The Activity tab's content: the activity view, given the rules, a way back and a way to track an item. */
export function ActivityTab(_props: { rules: TrackerRule[]; backToTracking: () => void; trackItem: (term: string) => void }) {
  return <div class="settings-activity" />;
}
