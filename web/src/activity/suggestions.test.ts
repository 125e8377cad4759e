import { describe, expect, it } from "vitest";
import type { ActivityRow, TrackerRule } from "../native/types";
import { groupActivity } from "./group";
import { findSuggestions, firstPathSegment, snoozedKeys, snoozeSuggestion, titlePart } from "./suggestions";

const FROM = 2_000_000;
let nextId = 1;

/** Visits of `seconds` each, the next starting 300 seconds after the previous ended. */
function visits(count: number, seconds: number, patch: Partial<ActivityRow>, at = 0): ActivityRow[] {
  return Array.from({ length: count }, (_, i) => {
    const start = FROM + at + i * (seconds + 300);
    return {
      id: nextId++,
      app_key: "firefox",
      app: "Firefox",
      title: "",
      url: "",
      keys: 0,
      clicks: 0,
      started_at: start,
      ended_at: start + seconds,
      ...patch,
    };
  });
}

const groups = (rows: ActivityRow[]) => groupActivity(rows, "dynamic", FROM, FROM + 86_400);
const rule = (term: string, enabled = 1): TrackerRule => ({ id: "R", term, match_mode: "phrase", project_id: "P", enabled });
const keys = (rows: ActivityRow[], excluded: string[] = [], rules: TrackerRule[] = []) =>
  findSuggestions(groups(rows), rules, excluded).map((s) => s.key);

describe("helpers", () => {
  it.each([
    ["Inbox — Mail", "Mail", "Inbox"],
    ["Pull requests · GitHub", "Firefox", "Pull requests"],
    ["a-b - c", "x", "a-b"],
    ["Slack", "Slack", ""],
    [" slack | general ", "Slack", ""],
    ["", "Code", ""],
    ["plain title", "Code", "plain title"],
  ])("titlePart(%j, %j) is %j", (title, name, part) => expect(titlePart(title, name)).toBe(part));

  it.each([
    ["https://example.com/Docs/page", "docs"],
    ["https://example.com//x", "x"],
    ["https://example.com/", ""],
    ["nonsense", ""],
  ])("firstPathSegment(%j) is %j", (url, seg) => expect(firstPathSegment(url)).toBe(seg));
});

describe("findSuggestions", () => {
  it("offers a site visited three separate times for ten minutes, with its host as label and term", () => {
    const rows = visits(3, 200, { url: "https://www.news.example/" });
    expect(findSuggestions(groups(rows), [], [])).toEqual([
      { key: "site:news.example", kind: "site", label: "news.example", term: "news.example", visits: 3, seconds: 600 },
    ]);
    expect(keys(visits(2, 300, { url: "https://two.example/" }))).toEqual([]);
    expect(keys(visits(3, 200, { url: "https://short.example/" }).map((r, i) => (i === 0 ? { ...r, ended_at: r.ended_at - 1 } : r)))).toEqual([]);
  });

  it("counts visits closer than 300 seconds as one", () => {
    const rows = visits(3, 200, { url: "https://near.example/" }).map((r, i) => ({
      ...r,
      started_at: FROM + i * 499,
      ended_at: FROM + i * 499 + 200,
    }));
    expect(keys(rows)).toEqual([]);
  });

  it("offers two qualifying sections of one host instead of the whole site", () => {
    const rows = [
      ...visits(3, 200, { url: "https://wiki.example/docs/a", title: "" }),
      ...visits(3, 300, { url: "https://wiki.example/blog/b", title: "" }, 3000),
    ];
    expect(findSuggestions(groups(rows), [], []).map((s) => [s.key, s.label, s.seconds])).toEqual([
      ["site:wiki.example/blog", "wiki.example/blog", 900],
      ["site:wiki.example/docs", "wiki.example/docs", 600],
    ]);
  });

  it("offers two title parts of an application, but the whole application when only one part qualifies", () => {
    const base = { app_key: "code", app: "Code", url: "" };
    const two = [
      ...visits(3, 200, { ...base, title: "alpha.ts — Quorvia" }),
      ...visits(3, 200, { ...base, title: "beta.ts — Quorvia" }, 3000),
    ];
    expect(findSuggestions(groups(two), [], []).map((s) => [s.key, s.label, s.term])).toEqual([
      ["app:code#alpha.ts", "alpha.ts (Code)", "alpha.ts"],
      ["app:code#beta.ts", "beta.ts (Code)", "beta.ts"],
    ]);
    const one = [...visits(3, 200, { ...base, title: "alpha.ts — Quorvia" }), ...visits(1, 100, { ...base, title: "beta.ts — Quorvia" }, 3000)];
    expect(findSuggestions(groups(one), [], []).map((s) => [s.key, s.label, s.visits, s.seconds])).toEqual([
      ["app:code", "Code", 4, 700],
    ]);
  });

  it("skips groups that any rule matches, enabled or not", () => {
    const rows = visits(3, 200, { url: "https://news.example/" });
    expect(keys(rows, [], [rule("NEWS.example", 0)])).toEqual([]);
  });

  it("after Never on one section offers neither it nor the whole site, but the other sections", () => {
    const rows = [
      ...visits(3, 200, { url: "https://wiki.example/docs/a" }),
      ...visits(3, 300, { url: "https://wiki.example/blog/b" }, 3000),
    ];
    expect(keys(rows, ["site:wiki.example/docs"])).toEqual(["site:wiki.example/blog"]);
    expect(keys(rows, ["site:wiki.example"])).toEqual([]);
  });

  it("counts a browser window without an address for nothing, and drops the login window", () => {
    const rows = [
      ...visits(1, 10, { url: "https://elsewhere.example/" }),
      ...visits(3, 200, { title: "New Tab" }, 500),
      ...visits(3, 200, { app_key: "com.apple.loginwindow", app: "loginwindow", title: "" }, 5000),
    ];
    expect(keys(rows)).toEqual([]);
  });

  it("orders equal seconds by key", () => {
    const rows = [
      ...visits(3, 200, { url: "https://b.example/" }),
      ...visits(3, 200, { url: "https://a.example/" }, 3000),
      ...visits(3, 300, { url: "https://c.example/" }, 6000),
    ];
    expect(keys(rows)).toEqual(["site:c.example", "site:a.example", "site:b.example"]);
  });

  it("lists everything with the rule editor's thresholds", () => {
    const rows = visits(1, 5, { url: "https://one.example/x" }).concat(visits(1, 20, { app_key: "code", app: "Code", title: "" }, 100));
    expect(findSuggestions(groups(rows), [], [], { minVisits: 1, minSeconds: 0 }).map((s) => s.key)).toEqual(["app:code"]);
  });
});

describe("snoozes", () => {
  const DAY = 86_400;
  it("doubles a repeated snooze up to sixteen days, and starts over once another key is written after it ran out", () => {
    let list = snoozeSuggestion([], "site:a", 0);
    const untils: number[] = [list[0].until];
    let now = 0;
    for (let i = 0; i < 5; i++) {
      now = list[list.length - 1].until + 1;
      list = snoozeSuggestion(list, "site:a", now);
      untils.push(list[0].until - now);
    }
    expect(untils).toEqual([DAY, 2 * DAY, 4 * DAY, 8 * DAY, 16 * DAY, 16 * DAY]);
    expect(list).toEqual([{ key: "site:a", until: now + 16 * DAY, times: 6 }]);

    now = list[0].until + 1;
    list = snoozeSuggestion(list, "site:b", now);
    expect(list.map((r) => r.key)).toEqual(["site:b"]);
    list = snoozeSuggestion(list, "site:a", now);
    expect(list[1]).toEqual({ key: "site:a", until: now + DAY, times: 1 });
    expect(snoozedKeys([...list, { key: "old", until: now }], now)).toEqual(["site:b", "site:a"]);
  });
});
