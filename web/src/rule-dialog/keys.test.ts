import { describe, expect, it } from "vitest";
import { ruleDialogKey, type ComboName, type FieldSlot } from "./keys";
import { nextFocusable } from "../ui/combo/fuzzy";

// Pick-from, term, match mode, project, activity, description.
const fields = (activities: boolean, candidates = true): (FieldSlot & { element: null })[] =>
  [
    { combo: "term" as const, disabled: !candidates },
    { combo: null, disabled: false },
    { combo: null, disabled: false },
    { combo: "project" as const, disabled: false },
    { combo: "activity" as const, disabled: !activities },
    { combo: null, disabled: false },
  ].map((f) => ({ ...f, element: null }));

const press = (key: string, open: ComboName | null, opts: { shift?: boolean; first?: string | null; activities?: boolean; candidates?: boolean } = {}) =>
  ruleDialogKey(
    { key, shiftKey: opts.shift ?? false },
    open,
    fields(opts.activities ?? true, opts.candidates ?? true),
    opts.first ?? null,
    nextFocusable,
  );

describe("rule dialog keys", () => {
  it.each([
    ["Escape closes only the open combo", press("Escape", "project"), { kind: "close-combo", focus: null }],
    ["Escape with no combo closes the dialog", press("Escape", null), { kind: "close-dialog" }],
    ["Enter picks the first listed item", press("Enter", "project", { first: "p2" }), { kind: "pick", id: "p2" }],
    ["Enter with no match does nothing", press("Enter", "project"), { kind: "suppress" }],
    ["Enter with no combo is ordinary", press("Enter", null, { first: "p2" }), { kind: "default" }],
    ["Tab with no combo is ordinary", press("Tab", null), { kind: "default" }],
    ["Tab from project opens the activity combo", press("Tab", "project"), { kind: "open-combo", combo: "activity" }],
    ["Tab from project skips a disabled activity", press("Tab", "project", { activities: false }), { kind: "close-combo", focus: 5 }],
    ["Shift+Tab from project goes to the match drop-down", press("Tab", "project", { shift: true }), { kind: "close-combo", focus: 2 }],
    ["Shift+Tab from Pick-from has nowhere to go", press("Tab", "term", { shift: true }), { kind: "close-combo", focus: "trigger" }],
    ["Tab from activity goes to the description", press("Tab", "activity"), { kind: "close-combo", focus: 5 }],
    ["Shift+Tab from activity opens the project combo", press("Tab", "activity", { shift: true }), { kind: "open-combo", combo: "project" }],
    ["other keys are ordinary", press("a", "project"), { kind: "default" }],
  ])("%s", (_name, action, expected) => {
    expect(action).toEqual(expected);
  });
});
