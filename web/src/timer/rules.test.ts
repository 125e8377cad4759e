import { describe, expect, it } from "vitest";
import { trackerRule } from "../testing/rules";
import {
  canonicalRule,
  declinedRecently,
  firstMatchingRule,
  firstRulePerProject,
  matchingRules,
  ruleAppOpen,
  ruleMatches,
  ruleTemplate,
  sameTimer,
} from "./rules";

const rule = trackerRule;

describe("ruleMatches", () => {
  it.each([
    [" Slack ", "phrase", { app: "Slack" }, true],
    ["   ", "phrase", { app: "Slack" }, false],
    ["   ", "words", { app: "Slack" }, false],
    ["pull github", "words", { app: "Firefox", title: "Pull requests · GitHub" }, true],
    ["pull github", "phrase", { app: "Firefox", title: "Pull requests · GitHub" }, false],
    ["git", "words", { title: "GitHub" }, true],
    ["Inbox", "phrase", { title: "inbox (3)" }, true],
    ["chrome github", "phrase", { app: "Chrome", title: "GitHub - home" }, true],
    ["example.com/docs", "phrase", { app: "Firefox", title: "Docs", url: "https://example.com/docs/a" }, true],
    ["docs   firefox", "words", { app: "Firefox", title: "Docs" }, true],
    ["ÄRGER", "phrase", { title: "großer ärger" }, true],
    ["slack", "unknown-mode", { app: "Slack" }, true],
    ["slack", "phrase", {}, false],
  ])("%j in %s mode against %j is %s", (term, mode, subject, expected) => {
    expect(ruleMatches(term, mode, subject)).toBe(expected);
  });
});

describe("rule order and selection", () => {
  it("orders by position with negatives first, then by id", () => {
    const rules = [rule("01B"), rule("01A"), rule("01C", { position: -1 }), rule("01D", { position: 2 })];
    expect(matchingRules(rules, { app: "Slack" }).map((r) => r.id)).toEqual(["01C", "01A", "01B", "01D"]);
    expect(firstMatchingRule(rules, { app: "Slack" })?.id).toBe("01C");
    expect(firstMatchingRule(rules, { app: "Code" })).toBeNull();
  });

  it("never lets a disabled rule match, and canonicalRule returns it only when no enabled rule has its target", () => {
    const off = rule("01A", { enabled: 0, description: "Off" });
    expect(matchingRules([off], { app: "Slack" })).toEqual([]);
    expect(canonicalRule([off], off)).toBe(off);
    const on = rule("01B", { description: "On" });
    expect(canonicalRule([off, on], off)).toBe(on);
  });

  it("keeps the first rule of each project", () => {
    const rules = ["A", "A", "B", "C", "B"].map((p, i) => rule(`0${i}`, { project_id: p }));
    expect(firstRulePerProject(rules).map((r) => r.id)).toEqual(["00", "02", "03"]);
  });

  it("gives rules for one target one template with the first enabled rule's description", () => {
    const standup = rule("01A", { activity_id: "A1", description: "Standup", term: "zoom" });
    const calls = rule("01B", { activity_id: "A1", description: "Calls", term: "meet.example" });
    const expected = { project_id: "P1", activity_id: "A1", task_id: null, ticket_id: null, notes: "Standup" };
    expect(ruleTemplate([standup, calls], calls)).toEqual(expected);
    expect(ruleTemplate([standup, calls], standup)).toEqual(expected);
  });

  it("compares timers by target and notes, absent values counting as null and empty", () => {
    expect(sameTimer({ project_id: "P", notes: "" }, { project_id: "P", activity_id: null })).toBe(true);
    expect(sameTimer({ project_id: "P", notes: "a" }, { project_id: "P", notes: "b" })).toBe(false);
    expect(sameTimer({ project_id: "P", task_id: "T" }, { project_id: "P" })).toBe(false);
  });
});

describe("ruleAppOpen", () => {
  const entry = { project_id: "P1", activity_id: null, notes: "whatever" };
  it.each([
    ["slack", ["Code", "Slack"], true],
    ["general - slack", ["Code", "Slack"], false],
    ["slack", null, false],
    ["slack", [], false],
  ])("term %j with open apps %j is %s", (term, apps, expected) => {
    expect(ruleAppOpen([rule("01A", { term })], entry, apps)).toBe(expected);
  });

  it("counts only enabled rules for the timer's target", () => {
    expect(ruleAppOpen([rule("01A", { enabled: 0 })], entry, ["Slack"])).toBe(false);
    expect(ruleAppOpen([rule("01A", { project_id: "P2" })], entry, ["Slack"])).toBe(false);
  });
});

describe("declinedRecently", () => {
  it("stays refused while the rule keeps matching within 900 seconds, and forgets it after", () => {
    const at = (hh: number, mm: number) => hh * 3600 + mm * 60;
    const memory = new Map([["R", at(10, 0)]]);
    expect(declinedRecently(memory, ["R"], "R", at(10, 10))).toBe(true);
    expect(declinedRecently(memory, ["R"], "R", at(10, 24))).toBe(true);
    expect(declinedRecently(memory, ["R"], "R", at(10, 40))).toBe(false);
    expect(memory.size).toBe(0);
  });

  it("ages refusals on blocks that do not match them and refreshes those that match", () => {
    const memory = new Map([
      ["A", 1000],
      ["B", 1000],
    ]);
    expect(declinedRecently(memory, ["A"], "", 1899)).toBe(false);
    expect([...memory]).toEqual([
      ["A", 1899],
      ["B", 1000],
    ]);
    declinedRecently(memory, [], "", 1900);
    expect([...memory.keys()]).toEqual(["A"]);
  });
});
