import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import { FakeNative } from "../testing/fakeNative";
import { serviceOrigin } from "./config";
import {
  entriesQuery,
  errorDetail,
  fetchProjectActivities,
  OfflineError,
  paths,
  problemTypeEndsWith,
  readJson,
  serviceFetch,
  toEntryBody,
} from "./service";
import { announceSessionChanged, getAccessToken, onSessionChanged, resetSessionCache, signIn, signOut } from "./session";

let native: FakeNative;
const NOW = 1_750_000_000;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW * 1000);
  native = new FakeNative().install();
  resetSessionCache();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setBridge(null);
});

describe("getAccessToken", () => {
  it("keeps a token with more than 60 seconds left and renews one with 60 or fewer", async () => {
    native.session = { access_token: "a", expires_at: NOW + 61, scope: "s" };
    expect(await getAccessToken()).toBe("a");
    expect(await getAccessToken()).toBe("a");
    expect(native.count("oauth_refresh")).toBe(1);
    vi.setSystemTime((NOW + 1) * 1000); // now exactly 60 seconds remain
    native.session = { access_token: "b", expires_at: NOW + 3600, scope: "s" };
    expect(await getAccessToken()).toBe("b");
    expect(native.count("oauth_refresh")).toBe(2);
    expect(native.calls.find((c) => c.cmd === "oauth_refresh")!.args).toEqual({
      origin: serviceOrigin,
      clientId: "quorvia-desktop",
    });
  });

  it("shares one refresh among concurrent callers and tries again after a failure", async () => {
    const tokens = await Promise.all([getAccessToken(), getAccessToken(), getAccessToken()]);
    expect(tokens).toEqual(["tok-1", "tok-1", "tok-1"]);
    expect(native.count("oauth_refresh")).toBe(1);

    resetSessionCache();
    native.refreshFailure = "Not signed in.";
    const failed = await Promise.allSettled([getAccessToken(), getAccessToken()]);
    expect(failed.map((r) => r.status === "rejected" && r.reason)).toEqual(["Not signed in.", "Not signed in."]);
    expect(native.count("oauth_refresh")).toBe(2);
    native.refreshFailure = null;
    expect(await getAccessToken()).toBe("tok-1");
    expect(native.count("oauth_refresh")).toBe(3);
  });

  it("uses the sign-in's session and forgets it on sign-out", async () => {
    await signIn();
    expect(await getAccessToken()).toBe("tok-1");
    expect(native.count("oauth_refresh")).toBe(0);
    await signOut();
    await expect(getAccessToken()).rejects.toBe("Not signed in.");
  });

  it("announces and hears session changes", async () => {
    const heard = vi.fn();
    const off = onSessionChanged(heard);
    await Promise.resolve();
    await announceSessionChanged();
    off();
    await announceSessionChanged();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(native.emitted.map((e) => e.event)).toEqual(["session-changed", "session-changed"]);
  });
});

describe("serviceFetch", () => {
  function stubFetch(answer: () => Response | Promise<Response>) {
    const seen: { url: string; init: RequestInit }[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        seen.push({ url, init });
        return answer();
      }),
    );
    return seen;
  }

  it("sends lower-case headers, a content type only with a body, and the idempotency key", async () => {
    const seen = stubFetch(() => new Response("{}", { status: 200 }));
    await serviceFetch("POST", paths.entries, { a: 1 }, "KEY1");
    await serviceFetch("DELETE", paths.entry("s1"));
    expect(seen[0].url).toBe(`${serviceOrigin}/api/v1/time/entries`);
    expect(seen[0].init.headers).toEqual({
      authorization: "Bearer tok-1",
      "content-type": "application/json",
      "idempotency-key": "KEY1",
    });
    expect(seen[0].init.body).toBe('{"a":1}');
    expect(seen[1].init.headers).toEqual({ authorization: "Bearer tok-1" });
    expect(seen[1].init.body).toBeUndefined();
  });

  it.each([
    [401, true],
    [429, true],
    [500, true],
    [503, true],
    [404, false],
    [409, false],
    [422, false],
    [204, false],
  ])("status %i is offline: %s", async (status, offline) => {
    stubFetch(() => new Response(status === 204 ? null : "x", { status }));
    const pending = serviceFetch("GET", paths.timer);
    if (offline) await expect(pending).rejects.toEqual(new OfflineError(`HTTP ${status}`));
    else expect((await pending).status).toBe(status);
  });

  it("counts no answer as offline but lets a token failure through unchanged", async () => {
    stubFetch(() => Promise.reject(new TypeError("Failed to fetch")));
    const err = await serviceFetch("GET", paths.timer).catch((e) => e);
    expect(err).toBeInstanceOf(OfflineError);
    expect(err.message).toBe("Failed to fetch");
    resetSessionCache();
    native.refreshFailure = "Not signed in.";
    await expect(serviceFetch("GET", paths.timer)).rejects.toBe("Not signed in.");
  });

  it("encodes ids as single path segments", () => {
    expect(paths.entry("a/b?c#d")).toBe("/api/v1/time/entries/a%2Fb%3Fc%23d");
    expect(paths.restart("../x")).toBe("/api/v1/time/entries/..%2Fx/restart");
    expect(paths.projectActivities("p 1")).toBe("/api/v1/time/projects/p%201/activities");
    expect(entriesQuery(0)).toBe("/api/v1/time/entries?user_id=me&updated_since=0&include_deleted=1&limit=100");
    expect(entriesQuery(1234, "a+b/c=")).toBe(
      "/api/v1/time/entries?user_id=me&updated_since=1234&include_deleted=1&limit=100&cursor=a%2Bb%2Fc%3D",
    );
  });
});

describe("waits and refused tokens", () => {
  const never = () => new Promise<Response>(() => undefined);
  const stalled = () => {
    const head = new TextEncoder().encode('{"data":[');
    return new Response(new ReadableStream({ start: (c) => c.enqueue(head) }), { status: 200 });
  };

  it.each([
    ["no answer", never, () => serviceFetch("GET", paths.timer)],
    ["a body that stops half-way", stalled, () => serviceFetch("GET", entriesQuery(0)).then(readJson)],
    ["no answer to the entry form's lookup", never, () => fetchProjectActivities("p1")],
  ])("gives up on %s at the time limit as offline", async (_name, answer, call) => {
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(NOW * 1000);
    const signals: AbortSignal[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn((_url: string, init: RequestInit) => {
        signals.push(init.signal!);
        return answer();
      }),
    );
    let outcome: unknown = "pending";
    void call().then(
      () => (outcome = "answered"),
      (e: unknown) => (outcome = e),
    );
    // The token and the send are a few promise turns away; the limit runs from the send.
    for (let turn = 0; signals.length === 0; turn++) {
      if (turn > 100) throw new Error("no request went out");
      await Promise.resolve();
    }
    // The limit in plain figures: a constant moved elsewhere is a change to see here.
    await vi.advanceTimersByTimeAsync(29_999);
    expect(signals).toHaveLength(1);
    expect(outcome).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual(new OfflineError("No answer within 30 seconds."));
    expect(signals[0].aborted).toBe(true);
  });

  it("refreshes a refused token once and asks again; a second refusal is offline", async () => {
    native.session = { access_token: "revoked", expires_at: NOW + 3600, scope: "s" };
    await getAccessToken();
    native.session = { access_token: "fresh", expires_at: NOW + 3600, scope: "s" };
    let accepted = "fresh";
    const auths: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (_url: string, init: RequestInit) => {
        const auth = (init.headers as Record<string, string>).authorization;
        auths.push(auth);
        return new Response("{}", { status: auth === `Bearer ${accepted}` ? 200 : 401 });
      }),
    );
    expect((await serviceFetch("POST", paths.entries, { a: 1 }, "K1")).status).toBe(200);
    expect(auths).toEqual(["Bearer revoked", "Bearer fresh"]);
    expect(native.count("oauth_refresh")).toBe(2);
    // The native side is told which token was refused, so it does not answer its own copy again.
    expect(native.calls.filter((c) => c.cmd === "oauth_refresh").map((c) => c.args.refusedToken)).toEqual([undefined, "revoked"]);

    accepted = "none";
    native.session = { access_token: "fresh2", expires_at: NOW + 3600, scope: "s" };
    await expect(serviceFetch("GET", paths.timer)).rejects.toEqual(new OfflineError("HTTP 401"));
    expect(auths.slice(2)).toEqual(["Bearer fresh", "Bearer fresh2"]);
    expect(native.count("oauth_refresh")).toBe(3);

    // A refresh that answers the refused token again is not followed by a second request.
    await expect(serviceFetch("GET", paths.timer)).rejects.toEqual(new OfflineError("HTTP 401"));
    expect(auths.slice(4)).toEqual(["Bearer fresh2"]);
    expect(native.count("oauth_refresh")).toBe(4);
  });
});

describe("error bodies", () => {
  const res = (body: string, status = 409) => new Response(body, { status });

  it.each([
    ['{"detail":"Locked."}', "Locked."],
    ['{"detail":""}', "HTTP 409"],
    ['{"detail":5}', "HTTP 409"],
    ["<html>oops</html>", "HTTP 409"],
    ["", "HTTP 409"],
  ])("%j gives %j", async (body, text) => {
    expect(await errorDetail(res(body))).toBe(text);
  });

  it("reads the problem type from a copy, leaving the detail readable", async () => {
    const r = res('{"type":"https://x/problems/not_today","detail":"Only today."}');
    expect(await problemTypeEndsWith(r, "not_today")).toBe(true);
    expect(await errorDetail(r)).toBe("Only today.");
    expect(await problemTypeEndsWith(res('{"type":"https://x/problems/xnot_today"}'), "not_today")).toBe(false);
    expect(await problemTypeEndsWith(res("not json"), "not_today")).toBe(false);
  });
});

describe("toEntryBody", () => {
  it("builds the wire body in its key order", () => {
    const body = toEntryBody({ id: "L1", project_id: "p1", spent_on: "2025-06-01", parallel: 1, billable: 0 });
    expect(Object.keys(body)).toEqual([
      "project_id",
      "activity_id",
      "task_id",
      "ticket_id",
      "spent_on",
      "seconds",
      "notes",
      "billable",
      "source",
      "client_ref",
      "parallel",
    ]);
    expect(body).toEqual({
      project_id: "p1",
      activity_id: null,
      task_id: null,
      ticket_id: null,
      spent_on: "2025-06-01",
      seconds: 0,
      notes: "",
      billable: false,
      source: "desktop",
      client_ref: "L1",
      parallel: true,
    });
    expect(toEntryBody({ id: "L2", project_id: "p", spent_on: "d" }).billable).toBe(true);
  });
});
