import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { KEYCHAIN_TEXTS, keychainProblem } from "./scheduler";

// The native sign-in's keychain texts, as its header spells them.
const header = readFileSync(resolve(__dirname, "../../../src/auth/sign_in.h"), "utf8");
const nativeTexts = [...header.matchAll(/constexpr const char\* kKeychain\w*Text = "([^"]*)";/g)].map((m) => m[1]);

describe("keychain failures", () => {
  it("begin as the native sign-in begins them", () => {
    expect(nativeTexts.length).toBeGreaterThan(0);
    expect([...KEYCHAIN_TEXTS].sort()).toEqual([...nativeTexts].sort());
  });

  it.each(nativeTexts)("%j with the store's reason is told as it stands", (start) => {
    const text = `${start}The keyring is locked. Unlock it and try again.`;
    expect(keychainProblem(text)).toBe(text);
    expect(keychainProblem(`Quorvia refused the sign-in (400 Bad Request): ${start}`)).toBeUndefined();
  });
});
