import { describe, expect, it } from "vitest";
import type { ActivityRow } from "../native/types";
import { activityLabel, coveredByEntries, groupActivity, hostOf, totalSeconds } from "./group";

const FROM = 1_000_000;
const TO = FROM + 86_400;

let nextId = 1;
function row(start: number, end: number, patch: Partial<ActivityRow> = {}): ActivityRow {
  return {
    id: nextId++,
    app_key: "code",
    app: "Code",
    title: "main.ts",
    url: "",
    keys: 0,
    clicks: 0,
    started_at: FROM + start,
    ended_at: FROM + end,
    ...patch,
  };
}

describe("labels and hosts", () => {
  it.each([
    ["https://www.example.com/a", "example.com"],
    ["https://www.www.example.com", "www.example.com"],
    ["http://docs.example.org:8080/x", "docs.example.org"],
    ["not a url", ""],
    ["", ""],
  ])("hostOf(%j) is %j", (url, host) => expect(hostOf(url)).toBe(host));

  it("labels by title, else host, else application", () => {
    expect(activityLabel({ title: "", url: "https://www.example.com/x", app: "Firefox" })).toBe("example.com");
    expect(activityLabel({ title: "", url: "nope", app: "Firefox" })).toBe("Firefox");
    expect(activityLabel({ title: "Inbox", url: "https://mail.example", app: "Firefox" })).toBe("Inbox");
  });
});

describe("groupActivity", () => {
  it("gives nothing for no rows in every mode, and groups an unknown mode as dynamic", () => {
    for (const mode of ["dynamic", "fixed15", "item", "", "weird"]) expect(groupActivity([], mode, FROM, TO)).toEqual([]);
    const rows = [row(0, 100)];
    expect(groupActivity(rows, "weird", FROM, TO)).toEqual(groupActivity(rows, "dynamic", FROM, TO));
  });

  it("clips a row half inside the range to half its seconds and counts, halves rounding up", () => {
    const rows = [row(-100, 100, { id: 7, keys: 100, clicks: 5 })];
    expect(groupActivity(rows, "dynamic", FROM, TO)).toEqual([
      {
        key: "d:7",
        app_key: "code",
        app: "Code",
        label: "main.ts",
        url: "",
        started_at: FROM,
        ended_at: FROM + 100,
        seconds: 100,
        keys: 50,
        clicks: 3,
        rowIds: [7],
        spans: [{ from: FROM, to: FROM + 100, seconds: 100 }],
      },
    ]);
  });

  it("joins pieces 29 seconds apart into one run whose span covers the gap, and splits at 30", () => {
    const joined = groupActivity([row(0, 60, { id: 1 }), row(89, 120, { id: 2, url: "u" })], "dynamic", FROM, TO);
    expect(joined).toHaveLength(1);
    expect(joined[0]).toMatchObject({ key: "d:1", seconds: 91, rowIds: [1, 2], url: "u", spans: [{ from: FROM, to: FROM + 120, seconds: 91 }] });
    const split = groupActivity([row(0, 60, { id: 1 }), row(90, 120, { id: 2 })], "dynamic", FROM, TO);
    expect(split.map((g) => g.key)).toEqual(["d:1", "d:2"]);
  });

  it("ends a run at any other application or label in between, and drops runs under 10 seconds", () => {
    const rows = [
      row(0, 100, { id: 1 }),
      row(100, 101, { id: 2, app_key: "slack", app: "Slack", title: "general" }),
      row(101, 200, { id: 3 }),
      row(300, 309, { id: 4, title: "short" }),
      row(400, 410, { id: 5, title: "ten" }),
    ];
    expect(groupActivity(rows, "dynamic", FROM, TO).map((g) => [g.key, g.seconds])).toEqual([
      ["d:1", 100],
      ["d:3", 99],
      ["d:5", 10],
    ]);
    expect(groupActivity(rows, "item", FROM, TO).map((g) => [g.key, g.seconds])).toEqual([
      ["i:d:1", 199],
      ["i:d:5", 10],
    ]);
  });

  it("merges three visits to one title into one item with three spans, listed by seconds then start", () => {
    const rows = [
      row(0, 100, { id: 1, title: "Docs" }),
      row(200, 300, { id: 2, title: "Other" }),
      row(400, 450, { id: 3, title: "Docs", url: "https://docs.example" }),
      row(500, 550, { id: 4, title: "Other" }),
      row(600, 700, { id: 5, title: "Docs" }),
      row(800, 950, { id: 6, title: "Third" }),
    ];
    const items = groupActivity(rows, "item", FROM, TO);
    expect(items.map((g) => [g.key, g.seconds, g.started_at - FROM, g.ended_at - FROM])).toEqual([
      ["i:d:1", 250, 0, 700],
      ["i:d:2", 150, 200, 550],
      ["i:d:6", 150, 800, 950],
    ]);
    expect(items[0].rowIds).toEqual([1, 3, 5]);
    expect(items[0].url).toBe("https://docs.example");
    expect(items[0].spans.map((s) => [s.from - FROM, s.to - FROM, s.seconds])).toEqual([
      [0, 100, 100],
      [400, 450, 50],
      [600, 700, 100],
    ]);
    expect(totalSeconds(items)).toBe(550);
  });

  it("buckets by fifteen minutes from the range start, led by the application with most seconds", () => {
    const rows = [
      // 800..1000 crosses the first border: 100 s in bucket 0, 100 s in bucket 900.
      row(800, 1000, { id: 1, keys: 3, clicks: 1 }),
      row(1000, 1100, { id: 2, app_key: "slack", app: "Slack", title: "general" }),
      row(1100, 1200, { id: 3, app_key: "slack", app: "Slack", title: "random" }),
      row(1800, 1803, { id: 4 }),
    ];
    const groups = groupActivity(rows, "fixed15", FROM, TO);
    expect(groups.map((g) => [g.key, g.app_key, g.label, g.seconds, g.keys, g.clicks, g.rowIds])).toEqual([
      [`f:${FROM}`, "code", "main.ts", 100, 2, 1, [1]],
      [`f:${FROM + 900}`, "slack", "general", 300, 2, 1, [1, 2, 3]],
      [`f:${FROM + 1800}`, "code", "main.ts", 3, 0, 0, [4]],
    ]);
    expect(groups[1].spans).toEqual([{ from: FROM + 900, to: FROM + 1800, seconds: 300 }]);
  });

  it("labels a tied fifteen-minute bucket by the application that entered it first, with the whole bucket's seconds", () => {
    const rows = [
      row(0, 100, { id: 1, app_key: "slack", app: "Slack", title: "general" }),
      row(100, 200, { id: 2 }),
    ];
    const [g] = groupActivity(rows, "fixed15", FROM, TO);
    expect([g.app_key, g.app, g.label, g.seconds]).toEqual(["slack", "Slack", "general", 200]);
  });

  it("ends the last bucket at the range's end", () => {
    const [g] = groupActivity([row(86_300, 86_500)], "fixed15", FROM, TO);
    expect([g.started_at - FROM, g.ended_at - FROM, g.seconds]).toEqual([85_500, 86_400, 100]);
  });
});

describe("coveredByEntries", () => {
  const [visit] = groupActivity([row(0, 10, { title: "A" }), row(400, 410, { title: "A" })], "item", FROM, TO);
  it.each([
    ["one entry over both spans", [{ started_at: FROM, ended_at: FROM + 410 }], true],
    ["a running entry", [{ started_at: FROM - 5, ended_at: null }], true],
    ["one entry per span", [{ started_at: FROM, ended_at: FROM + 10 }, { started_at: FROM + 400, ended_at: FROM + 410 }], true],
    ["an entry missing the second span", [{ started_at: FROM, ended_at: FROM + 409 }], false],
    ["a duration-only entry", [{ started_at: null, ended_at: null }], false],
  ])("%s: %s", (_name, entries, expected) => {
    const full = entries.map((e, i) => ({ id: `E${i}`, project_id: "P", spent_on: "2025-01-01", ...e }));
    expect(coveredByEntries(visit, full)).toBe(expected);
  });
});
