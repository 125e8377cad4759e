import { ActivityView } from "../activity-view/ActivityView";
import type { TrackerRule } from "../native/types";

/** The Activity tab's content: the activity view, given the rules, a way back and a way to track an item. */
export function ActivityTab(props: { rules: TrackerRule[]; backToTracking: () => void; trackItem: (term: string) => void }) {
  return (
    <div class="settings-activity">
      <ActivityView rules={props.rules} backToTracking={props.backToTracking} trackItem={props.trackItem} />
    </div>
  );
}
