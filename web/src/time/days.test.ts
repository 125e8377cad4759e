import { afterAll, describe, expect, it } from "vitest";
import {
  addDays,
  dayLabel,
  dayRange,
  filterDurationInput,
  formatDuration,
  formatHours,
  parseDay,
  parseDuration,
  weekDays,
  weekStart,
} from "./days";

const originalTz = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalTz;
});

// [zone, day before the spring change, day of the spring change, day of the autumn change]
const zones: [string, string, string, string][] = [
  ["Europe/Berlin", "2025-03-29", "2025-03-30", "2025-10-26"],
  ["America/New_York", "2025-03-08", "2025-03-09", "2025-11-02"],
  ["Australia/Sydney", "2025-10-04", "2025-10-05", "2025-04-06"],
  ["America/Santiago", "2025-09-06", "2025-09-07", "2025-04-05"],
];

describe.each(zones)("days in %s", (zone, before, spring, autumn) => {
  const inZone = <T>(fn: () => T): T => {
    process.env.TZ = zone;
    return fn();
  };

  it("runs in that zone", () => {
    inZone(() => {
      // The zone really changes its offset on the spring day.
      const start = parseDay(before).getTimezoneOffset();
      const end = parseDay(addDays(spring, 1)).getTimezoneOffset();
      expect(start).not.toBe(end);
    });
  });

  it("moves across a clock change without skipping or repeating a day", () => {
    inZone(() => {
      expect(addDays(before, 1)).toBe(spring);
      expect(addDays(spring, 1)).not.toBe(spring);
      expect(addDays(addDays(spring, 1), -1)).toBe(spring);
      expect(addDays(autumn, 1)).toBe(addDays(addDays(autumn, 2), -1));
      const days = Array.from({ length: 400 }, (_, i) => addDays("2025-01-01", i));
      expect(new Set(days).size).toBe(400);
      expect(days[364]).toBe("2025-12-31");
    });
  });

  it("gives days of 23 and 25 hours", () => {
    inZone(() => {
      const [s0, s1] = dayRange(spring);
      const [a0, a1] = dayRange(autumn);
      expect(s1 - s0).toBe(82_800);
      expect(a1 - a0).toBe(90_000);
      const [b0, b1] = dayRange(before);
      expect(b1 - b0).toBe(86_400);
      expect(b1).toBe(dayRange(addDays(before, 1))[0]);
    });
  });

  it("finds the week's Monday", () => {
    inZone(() => {
      expect(weekStart("2025-03-30")).toBe("2025-03-24"); // Sunday
      expect(weekStart("2025-03-24")).toBe("2025-03-24"); // Monday
      expect(weekStart("2025-11-01")).toBe("2025-10-27"); // Saturday
      const week = weekDays("2025-03-26");
      expect(week).toEqual(["2025-03-24", "2025-03-25", "2025-03-26", "2025-03-27", "2025-03-28", "2025-03-29", "2025-03-30"]);
      for (const d of week) expect(weekDays(d)).toEqual(week);
    });
  });
});

describe("parseDay", () => {
  it("counts a missing month or day as 1", () => {
    expect(parseDay("2025-07").getDate()).toBe(1);
    expect(parseDay("2025").getMonth()).toBe(0);
  });
});

describe("dayLabel", () => {
  it("names today and other days", () => {
    const today = "2025-03-05";
    expect(dayLabel(today, today)).toMatch(/^Today, /);
    expect(dayLabel(today, today)).toContain("5");
    expect(dayLabel("2025-03-04", today)).not.toMatch(/^Today/);
  });
});

describe("formatHours", () => {
  it.each([
    [0, "0.00"],
    [-30, "0.00"],
    [54, "0.01"], // the quotient lies just below 0.015
    [450, "0.13"], // exactly 0.125: a half goes up
    [2700, "0.75"],
    [3599, "1.00"],
    [36_000, "10.00"],
  ])("%i s reads %s", (s, text) => {
    expect(formatHours(s)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "less than a minute"],
    [59.4, "less than a minute"],
    [59.5, "1 minute"],
    [-5, "less than a minute"],
    [3540, "59 minutes"],
    [3600, "1 hour"],
    [7200, "2 hours"],
    [3660, "1 hour 1 minute"],
    [9000, "2 hours 30 minutes"],
  ])("%d s reads %s", (s, text) => {
    expect(formatDuration(s)).toBe(text);
  });
});

describe("parseDuration", () => {
  it.each([
    ["1:30", 5400],
    ["1:5", 3900],
    ["0:45:30", 2730],
    ["  2:00  ", 7200],
    ["100:00", 360_000],
    ["1.5", 5400],
    [".25", 900],
    ["2.", 7200],
    ["0", 0],
    ["0.0001", 0],
    ["0.00015", 1],
    ["1:60", null],
    ["1:30:75", null],
    [":30", null],
    ["1:", null],
    ["1:300", null],
    ["1.2.3", null],
    [".", null],
    ["-1", null],
    ["1h", null],
    ["", null],
    ["   ", null],
  ])("%j gives %j", (text, seconds) => {
    expect(parseDuration(text)).toBe(seconds);
  });
});

describe("filterDurationInput", () => {
  it.each([
    ["1h 30m", "130"],
    ["1:30:00:00", "1:30:0000"],
    ["1.5.2", "1.52"],
    ["1:3.0", "1:30"],
    ["abc", ""],
    ["2:45", "2:45"],
    ["1,5", "1.5"],
    [",25", ".25"],
    ["1,5,2", "1.52"],
    ["1.5,2", "1.52"],
    ["1:3,0", "1:30"],
  ])("%j becomes %j", (text, kept) => {
    expect(filterDurationInput(text)).toBe(kept);
  });
});
