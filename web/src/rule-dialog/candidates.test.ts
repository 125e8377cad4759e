import { describe, expect, it } from "vitest";
import { canSave, emptySources, hostOf, newTrackerRule, ruleCandidates, ruleHint, type CandidateSources } from "./candidates";

const sources = (over: Partial<CandidateSources>): CandidateSources => ({ ...emptySources(), ...over });
const listed = (s: CandidateSources, query = "") =>
  ruleCandidates(s, query).map((g) => [g.key, g.header, g.items.map((i) => [i.id, i.label])]);

describe("ruleCandidates", () => {
  it("lists nothing without applications, tabs, activity or a last page", () => {
    expect(listed(emptySources())).toEqual([]);
  });

  it("builds the four groups in order, each id once by its lower-case form", () => {
    const s = sources({
      lastPage: { url: "https://www.figma.com/file/1" },
      openTabs: [
        { origin: "https://figma.com", title: "Design" },
        { origin: "https://github.com", title: "PR 1" },
        { origin: "https://github.com", title: "PR 2" },
        { origin: "https://github.com", title: "PR 3" },
        { origin: "https://docs.example.org", title: "  Guide  " },
        { origin: "https://empty.example", title: "" },
        { origin: "not a url", title: "skipped" },
        { title: "no origin" },
      ],
      openApps: ["slack", "  Code ", "Slack", "Alacritty", "   "],
      recentTerms: ["CODE", "terminal", " figma.com "],
    });
    expect(listed(s)).toEqual([
      ["last-page", "Last page", [["figma.com", "figma.com"]]],
      [
        "tabs",
        "Open tabs",
        [
          ["docs.example.org", "Guide — docs.example.org"],
          ["empty.example", "empty.example"],
          ["github.com", "github.com · 3 tabs"],
        ],
      ],
      [
        "open",
        "Open now",
        [
          ["Alacritty", "Alacritty"],
          ["Code", "Code"],
          ["slack", "slack"],
        ],
      ],
      ["recent", "Recent (7 days)", [["terminal", "terminal"]]],
    ]);
  });

  it("filters every group by the query against the label", () => {
    const s = sources({
      openTabs: [{ origin: "https://github.com", title: "Pull requests" }],
      openApps: ["Firefox", "Files"],
      recentTerms: ["figma"],
    });
    expect(listed(s, "FI")).toEqual([
      ["open", "Open now", [["Files", "Files"], ["Firefox", "Firefox"]]],
      ["recent", "Recent (7 days)", [["figma", "figma"]]],
    ]);
    expect(listed(s, "zzz")).toEqual([]);
  });

  it("reads hosts without www. and refuses what does not parse", () => {
    expect(hostOf("https://www.example.com:8080/a")).toBe("example.com");
    expect(hostOf("http://localhost")).toBe("localhost");
    expect(hostOf("::bad")).toBeNull();
    expect(hostOf(undefined)).toBeNull();
  });
});

describe("new rule", () => {
  it("starts as an exact phrase with no project and both boxes off", () => {
    const r = newTrackerRule(4, "figma");
    expect(r).toMatchObject({
      term: "figma",
      match_mode: "phrase",
      project_id: "",
      activity_id: null,
      task_id: null,
      ticket_id: null,
      description: "",
      when_running: 0,
      auto_start: 0,
      enabled: 1,
      position: 4,
    });
    expect(r.id).toMatch(/^[0-9A-Z]{26}$/);
  });

  it.each([
    ["", "", false, "A rule needs a term — an empty one would match every window on this computer."],
    ["   ", "p1", false, "A rule needs a term — an empty one would match every window on this computer."],
    ["figma", "", false, "Pick a project — a rule with none has nothing to start a timer against."],
    ["figma", "p1", true, null],
  ])("term %j project %j: save %s, hint %j", (term, project_id, ok, hint) => {
    const r = { ...newTrackerRule(0, term), project_id };
    expect(canSave(r)).toBe(ok);
    expect(ruleHint(r)).toBe(hint);
  });
});
