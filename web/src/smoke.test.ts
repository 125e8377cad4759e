import { describe, expect, it } from "vitest";

describe("toolchain", () => {
  it("runs TypeScript tests", () => {
    expect(__SERVICE_ORIGIN__.startsWith("https://")).toBe(true);
  });
});
