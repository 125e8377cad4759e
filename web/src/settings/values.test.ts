import { describe, expect, it } from "vitest";
import {
  graceInput,
  graceMinutesShown,
  idleMinutesInput,
  remindDayOn,
  shotMinutesInput,
  storedIdleMinutes,
  toggleRemindDay,
  trackerMinInput,
} from "./values";

describe("number fields", () => {
  it.each([
    ["", 10],
    ["0", 10],
    ["abc", 10],
    ["-3", 1],
    ["1", 1],
    ["15", 15],
    ["240", 240],
    ["500", 240],
    ["999", 240],
    // Fractions round to the nearest whole minute, halves up; a positive fraction below a half is 1.
    ["2.5", 3],
    ["2.4", 2],
    ["0.4", 1],
  ])("minutes field %j gives %d", (text, minutes) => {
    expect(idleMinutesInput(text)).toBe(minutes);
    expect(shotMinutesInput(text)).toBe(minutes);
  });

  it.each([
    ["", 0],
    ["x", 0],
    ["-5", 0],
    ["30", 30],
    ["5000", 3600],
    ["12.5", 13],
  ])("only-track-after %j stores %d seconds", (text, seconds) => {
    expect(trackerMinInput(text)).toBe(seconds);
  });

  it.each([
    ["", 0, 0],
    ["x", 0, 0],
    ["-1", 0, 0],
    ["10", 10, 600],
    ["300", 240, 14400],
    ["1.5", 2, 120],
  ])("grace %j shows %d minutes and stores %d seconds", (text, minutes, seconds) => {
    expect(graceInput(text)).toEqual({ minutes, seconds });
  });

  it.each([
    [0, 0],
    [29, 0],
    [30, 1],
    [90, 2],
    [600, 10],
    [14400, 240],
  ])("a stored grace of %d s shows %d minutes", (seconds, minutes) => {
    expect(graceMinutesShown(seconds)).toBe(minutes);
  });

  it.each([
    ["25", 25],
    ["0", 10],
    ["", 10],
    ["soon", 10],
  ])("stored idle minutes %j read %d", (text, minutes) => {
    expect(storedIdleMinutes(text)).toBe(minutes);
  });
});

describe("reminder days", () => {
  it.each([
    ["", 1, false, "0,2,3,4,5,6"],
    ["2,3", 1, true, "1,2,3"],
    ["3", 3, false, ""],
    [" 5 , ,1", 3, true, "1,3,5"],
    ["1,1,2", 2, true, "1,2"],
    ["", 4, true, "0,1,2,3,4,5,6"],
  ])("%j with day %d set %s stores %j", (text, day, on, stored) => {
    expect(toggleRemindDay(text, day, on)).toBe(stored);
  });

  it("ticks every box for the empty text and only the listed ones otherwise", () => {
    expect([0, 1, 2, 3, 4, 5, 6].map((d) => remindDayOn("", d))).toEqual(Array(7).fill(true));
    expect([0, 1, 2, 3, 4, 5, 6].map((d) => remindDayOn("1, 3", d))).toEqual([false, true, false, true, false, false, false]);
  });
});
