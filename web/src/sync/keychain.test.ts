import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import { FakeNative } from "../testing/fakeNative";
import { resetPickerClock } from "./picker";
import { KEYCHAIN_TEXTS, keychainProblem, refreshSyncStatus, syncNote } from "./scheduler";
import { resetSessionCache } from "./session";

// The native sign-in's keychain texts, as its header spells them.
const header = readFileSync(resolve(__dirname, "../../../src/auth/sign_in.h"), "utf8");
const nativeTexts = [...header.matchAll(/constexpr const char\* kKeychain\w*Text = "([^"]*)";/g)].map((m) => m[1]);

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative().install();
  resetSessionCache();
  resetPickerClock();
});
afterEach(() => {
  setBridge(null);
  vi.unstubAllGlobals();
});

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

  it("are the note while the keyring is locked, and the first pass after it is unlocked sends what waits", async () => {
    const locked = "Could not read from the OS keychain: The keyring is locked. Unlock it and try again.";
    native.put({ id: "A", project_id: "p1", spent_on: "2025-03-05", seconds: 600, dirty: 1 });
    native.fail("oauth_refresh", locked);
    const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
      if (init.method === "POST" && url.endsWith("/api/v1/time/entries")) {
        const sent = JSON.parse(init.body as string) as Record<string, unknown>;
        return new Response(JSON.stringify({ ...sent, id: "s1", updated_at: 1_750_000_000 }), { status: 201 });
      }
      if (url.includes("/api/v1/time/entries?")) return new Response(JSON.stringify({ data: [], has_more: false }), { status: 200 });
      return new Response(JSON.stringify({ projects: [] }), { status: 200 });
    });
    vi.stubGlobal("fetch", fetchMock);

    const stalled = (await refreshSyncStatus())!;
    expect(stalled).toMatchObject({ offline: true, pending: 1, problem: locked });
    expect(syncNote(stalled)).toBe(locked);
    expect(fetchMock).not.toHaveBeenCalled();

    const going = (await refreshSyncStatus())!;
    expect(native.count("oauth_refresh")).toBe(2);
    expect(going).toEqual({ offline: false, pending: 0, conflicts: [] });
    expect(syncNote(going)).toBeNull();
    expect(native.row("A")).toMatchObject({ dirty: 0, server_id: "s1" });
  });
});
