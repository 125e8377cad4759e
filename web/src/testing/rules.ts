// A complete tracking rule for tests: an enabled, auto-starting phrase rule; patch changes any field.
import type { TrackerRule } from "../native/types";

export const trackerRule = (id: string, patch: Partial<TrackerRule> = {}): TrackerRule => ({
  id,
  term: "slack",
  match_mode: "phrase",
  project_id: "P1",
  activity_id: null,
  task_id: null,
  ticket_id: null,
  description: "",
  when_running: 0,
  auto_start: 1,
  enabled: 1,
  position: 0,
  ...patch,
});
