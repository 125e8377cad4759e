import { describe, expect, it } from "vitest";
import { serviceOriginFor } from "./config";

describe("serviceOriginFor", () => {
  const built = "https://time.quorvia.example/";
  it.each([
    ["main", "?service=http://127.0.0.1:4100", "https://time.quorvia.example"],
    [null, "?service=http://127.0.0.1:4100", "https://time.quorvia.example"],
    ["automation-1", "?service=http://127.0.0.1:4100", "http://127.0.0.1:4100"],
    ["automation-1", "?service=https://evil.example", "https://time.quorvia.example"],
    ["automation-1", "?service=http://127.0.0.1:4100@evil.example", "https://time.quorvia.example"],
    ["automation-1", "", "https://time.quorvia.example"],
  ])("window %j with %j talks to %s", (label, search, origin) => {
    expect(serviceOriginFor(built, label, search)).toBe(origin);
  });
});
