import { render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { Bubble, Entry } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { allProjects, forceRefreshPicker, pickerRows, projectActivitiesFromCache, refreshPickerCache, resetPickerClock } from "./picker";
import {
  conflictText,
  createConflictAnnouncer,
  discardEntry,
  offlineNote,
  refreshSyncStatus,
  SyncSchedule,
  syncNote,
  type SyncStatus,
} from "./scheduler";
import { OfflineError, REQUEST_TIMEOUT_MS, UnreadableAnswerError } from "./service";
import { resetSessionCache } from "./session";
import { SyncPanel } from "./SyncPanel";

let native: FakeNative;
const T0 = 1_750_000_000;

beforeEach(() => {
  native = new FakeNative().install();
  resetSessionCache();
  resetPickerClock();
});
afterEach(() => {
  setBridge(null);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const entry = (id: string, over: Partial<Entry> = {}): Entry => ({ id, project_id: "p1", spent_on: "2025-03-05", seconds: 2700, ...over });

function stubPicker(bodies: (() => Response)[]) {
  const fetchMock = vi.fn(async () => (bodies.length > 1 ? bodies.shift()! : bodies[0])());
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}
const json = (v: unknown, status = 200) => () => new Response(JSON.stringify(v), { status });

describe("picker cache", () => {
  it("maps every kind of the picker answer", () => {
    const rows = pickerRows({
      projects: [{ id: "p1", name: "Web", company: null }],
      activities: [{ id: "a1", name: "Design", code: "D" }],
      activities_by_project: { p1: [{ id: "a1", name: "Design" }] },
      tasks: [{ id: "t1", title: "Task", number: 7 }],
      tickets: [{ id: "k1", subject: "Bug", number: 42 }],
    });
    expect(Object.fromEntries(rows)).toEqual({
      project: [{ id: "p1", label: "Web", sub: "" }],
      inactive_project: [],
      activity: [{ id: "a1", label: "Design", sub: "D" }],
      project_activity: [{ id: "p1:a1", label: "Design", sub: "p1" }],
      task: [{ id: "t1", label: "Task", sub: "#7" }],
      ticket: [{ id: "k1", label: "Bug", sub: "#42" }],
    });
    expect(rows.map(([k]) => k)).toEqual(["project", "inactive_project", "activity", "project_activity", "task", "ticket"]);
  });

  it("refreshes at most every 15 minutes unless forced", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(T0 * 1000);
    const fetchMock = stubPicker([json({ projects: [{ id: "p1", name: "Web" }], inactive_projects: [{ id: "p0", name: "Old" }], parallel_timers: true })]);
    await refreshPickerCache();
    expect(native.meta.get("setting:account_parallel_timers")).toBe("1");
    vi.setSystemTime((T0 + 600) * 1000);
    await refreshPickerCache();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    vi.setSystemTime((T0 + 900) * 1000);
    await refreshPickerCache();
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(await forceRefreshPicker()).toBe(true);
    expect(fetchMock).toHaveBeenCalledTimes(3);
    expect((await allProjects()).map((r) => r.id)).toEqual(["p1", "p0"]);
  });

  it("empties an absent kind, stores a missing flag as off, and reads a project's activities", async () => {
    native.cache.set("inactive_project", [{ id: "p0", label: "Old", sub: "" }]);
    stubPicker([json({ activities_by_project: { p1: [{ id: "a1", name: "Design" }], p2: [{ id: "a2", name: "Build" }] }, parallel_timers: "yes" })]);
    await refreshPickerCache(true);
    expect(native.cache.get("inactive_project")).toEqual([]);
    expect(native.meta.get("setting:account_parallel_timers")).toBe("0");
    expect(await projectActivitiesFromCache("p1")).toEqual([{ id: "a1", name: "Design" }]);
  });

  it("answers false when offline, fails on a refused write, and retries after a failure", async () => {
    stubPicker([json({ detail: "Down." }, 503), json({ detail: "Nope." }, 403)]);
    expect(await forceRefreshPicker()).toBe(false);
    expect(await forceRefreshPicker()).toBe(false);
    stubPicker([json({ projects: [{ id: "p1", name: "A" }, { id: "p1", name: "B" }] })]);
    native.cache.set("project", [{ id: "keep", label: "Keep", sub: "" }]);
    await expect(refreshPickerCache()).rejects.toMatch(/UNIQUE/);
    expect(native.cache.get("project")).toEqual([{ id: "keep", label: "Keep", sub: "" }]);
    stubPicker([json({ projects: [] })]);
    await refreshPickerCache();
    expect(native.cache.get("project")).toEqual([]);
  });
});

describe("answers the program cannot use", () => {
  const page = (data: unknown[]) => ({ data, has_more: false });
  const live = (id: string, updated_at: number, over: Record<string, unknown> = {}) => ({
    id,
    client_ref: null,
    project_id: "p1",
    spent_on: "2025-03-05",
    seconds: 600,
    updated_at,
    ...over,
  });
  /** Answers by path: the list call, the picker, or an empty success for anything else. */
  function stubService(list: () => Response, picker: () => Response = json({ projects: [{ id: "p1", name: "Web" }] })) {
    const fetchMock = vi.fn(async (url: string) => {
      if (url.includes("/api/v1/time/entries?")) return list();
      if (url.includes("/api/v1/time/picker")) return picker();
      return new Response("{}", { status: 200 });
    });
    vi.stubGlobal("fetch", fetchMock);
    return fetchMock;
  }

  it("ends a pass whose request is never answered as offline, and the next pass asks again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    native.put({ id: "NEW", project_id: "p1", spent_on: "2025-03-05", seconds: 60, dirty: 1 });
    const fetchMock = vi.fn(() => new Promise<Response>(() => undefined));
    vi.stubGlobal("fetch", fetchMock);
    let status: SyncStatus | null | "pending" = "pending";
    void refreshSyncStatus().then((s) => (status = s));
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    await vi.waitFor(() => expect(status).not.toBe("pending"));
    expect(syncNote(status as unknown as SyncStatus)).toBe("Offline — 1 change saved here, going up when the connection comes back.");
    const next = refreshSyncStatus();
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));
    // Ends too, so no pass is left running for the tests after this one.
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    expect(await next).toMatchObject({ offline: true, pending: 1 });
  });

  it.each([
    ["a status answer", { status: "maintenance" }],
    ["an empty object", {}],
    ["projects that are not a list", { projects: "none" }],
    ["a project without an id", { projects: [{ name: "Web" }] }],
    ["activities by project as a list", { projects: [], activities_by_project: [] }],
  ])("refuses %s as a picker and keeps the cache", async (_name, body) => {
    native.cache.set("project", [{ id: "p1", label: "Web", sub: "" }]);
    stubPicker([json(body)]);
    await expect(refreshPickerCache(true)).rejects.toBeInstanceOf(UnreadableAnswerError);
    expect(await allProjects()).toEqual([{ id: "p1", label: "Web", sub: "" }]);
  });

  it("tells an unreadable answer from being offline and keeps the cursor and the cache", async () => {
    native.meta.set("cursor", "100");
    native.cache.set("project", [{ id: "p1", label: "Web", sub: "" }]);
    stubService(() => new Response("<html>Down for maintenance</html>", { status: 200 }));
    const s = (await refreshSyncStatus())!;
    expect(s).toMatchObject({ offline: false, unreadable: true });
    expect(syncNote(s)).toBe("The server's answer could not be read. Syncing tries again shortly.");
    expect(syncNote({ ...s, pending: 2 })).toBe("The server's answer could not be read — 2 changes saved here, going up on a later try.");
    expect(native.meta.get("cursor")).toBe("100");

    stubService(() => new Response(JSON.stringify(page([])), { status: 200 }), json({ status: "maintenance" }));
    expect(await refreshSyncStatus()).toMatchObject({ offline: false, unreadable: true });
    expect(await allProjects()).toEqual([{ id: "p1", label: "Web", sub: "" }]);
  });

  it("passes over an unreadable entry, stores its neighbours, moves the cursor past it and says so", async () => {
    native.meta.set("cursor", "100");
    const bad = [
      // The highest stamp of the page is an unreadable entry's: the cursor moves past it all the same.
      live("s2", 209, { seconds: "lots" }),
      live("s3", 203, { notes: 7 }),
      { id: { nested: true }, updated_at: 204 },
      "not an entry",
    ];
    stubService(() => new Response(JSON.stringify(page([live("s1", 201), ...bad, live("s5", 205, { seconds: 1200 })])), { status: 200 }));
    const s = (await refreshSyncStatus())!;
    expect(s).toMatchObject({ offline: false, skipped: 4 });
    expect(s.unreadable).toBeUndefined();
    expect(syncNote(s)).toBe("4 entries from the server could not be read and were left out.");
    expect(syncNote({ ...s, skipped: 1 })).toBe("1 entry from the server could not be read and was left out.");
    expect(native.row("s1")).toMatchObject({ seconds: 600, server_id: "s1" });
    expect(native.row("s5")).toMatchObject({ seconds: 1200 });
    expect(native.row("s2")).toBeUndefined();
    expect(native.meta.get("cursor")).toBe("209");
    // A tombstone is read only for what a tombstone uses.
    stubService(() => new Response(JSON.stringify(page([{ id: "s1", deleted: true, seconds: "n/a", updated_at: 300 }])), { status: 200 }));
    expect(await refreshSyncStatus()).toEqual({ offline: false, pending: 0, conflicts: [] });
    expect(native.row("s1")).toMatchObject({ deleted: 1 });
  });

  it.each([
    ["id", {}],
    ["client_ref", 7],
    ["user_id", 7],
    ["project_id", 7],
    ["activity_id", 7],
    ["task_id", false],
    ["ticket_id", ["k1"]],
    ["spent_on", 20250305],
    ["seconds", 1.5],
    ["notes", 7],
    ["billable", "yes"],
    ["started_at", "12:00"],
    ["ended_at", "12:30"],
    ["parallel", 1],
    ["approval_state", 3],
    ["updated_at", "soon"],
    ["deleted", "yes"],
  ])("leaves out an entry whose %s has the wrong form", async (field, value) => {
    const wrong = live("bad", 301, { started_at: 1_741_770_000, ended_at: 1_741_770_600, [field]: value });
    stubService(() => new Response(JSON.stringify(page([wrong, live("good", 302)])), { status: 200 }));
    expect(await refreshSyncStatus()).toMatchObject({ offline: false, skipped: 1 });
    expect(native.row("bad")).toBeUndefined();
    expect(native.row("good")).toMatchObject({ server_id: "good" });
  });
});

describe("status texts", () => {
  const status = (offline: boolean, pending: number, conflicts: Entry[] = []): SyncStatus => ({ offline, pending, conflicts });
  it.each([
    [status(false, 3), null],
    [status(true, 0), "Offline. Everything here is already on the server."],
    [status(true, 1), "Offline — 1 change saved here, going up when the connection comes back."],
    [status(true, 3), "Offline — 3 changes saved here, going up when the connection comes back."],
    [status(true, 0, [entry("c")]), "Offline."],
  ])("%j reads %j", (s, note) => {
    expect(offlineNote(s)).toBe(note);
  });

  it("explains a taken timer and passes other refusals on", () => {
    expect(conflictText(entry("a", { conflict: "timer_taken" }))).toMatch(/^A timer was already running somewhere else/);
    expect(conflictText(entry("a", { conflict: "This entry is locked." }))).toBe("This entry is locked.");
    expect(conflictText(entry("a"))).toBe("");
  });
});

describe("refreshSyncStatus", () => {
  it("lists a refused entry of this pass even when it is deleted locally", async () => {
    native.put({ id: "DEL", server_id: "s1", project_id: "p1", spent_on: "2025-03-05", dirty: 0 });
    await native.invoke("entry_save", { entry: { id: "DEL", project_id: "p1", spent_on: "2025-03-05", deleted: 1 } });
    native.put({ id: "OLD", project_id: "p1", spent_on: "2025-03-04", dirty: 0, conflict: "Locked." });
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string) =>
        url.includes("/entries/s1")
          ? new Response('{"detail":"Gone."}', { status: 410 })
          : new Response(JSON.stringify({ data: [] }), { status: 200 }),
      ),
    );
    const s = (await refreshSyncStatus())!;
    expect(s.offline).toBe(false);
    expect(s.conflicts.map((e) => [e.id, e.conflict])).toEqual([
      ["DEL", "Gone."],
      ["OLD", "Locked."],
    ]);
    // Failing lists while the status is built count as empty.
    native.fail("entries_outbox", "x").fail("entries_conflicted", "y").fail("entries_outbox", "z");
    expect(await refreshSyncStatus()).toEqual({ offline: true, pending: 0, conflicts: [] });
  });

  it("shows a keychain failure of the token refresh as the native side gave it", async () => {
    const locked = "Could not read from the OS keychain: The keyring is locked. Unlock it and try again.";
    native.put({ id: "A", project_id: "p1", spent_on: "2025-03-05", dirty: 1 });
    native.fail("oauth_refresh", locked);
    const s = (await refreshSyncStatus())!;
    expect(s).toMatchObject({ offline: true, problem: locked });
    expect(offlineNote(s)).toBe(locked);
    // Any other failure is still "Offline".
    native.fail("oauth_refresh", "Could not reach Quorvia: Couldn't connect to server");
    const other = (await refreshSyncStatus())!;
    expect(other.problem).toBeUndefined();
    expect(offlineNote(other)).toMatch(/^Offline/);
  });

  it("discards to the service's copy, read from the list, and to a deletion where the service has none", async () => {
    const refused = (id: string, over: Partial<Entry> = {}) => native.put(entry(id, { seconds: 1200, dirty: 0, conflict: "Locked.", ...over }));
    const service = [
      { id: "s8", client_ref: "GONE", deleted: true, updated_at: 40 },
      { id: "s9", client_ref: "A", project_id: "p1", spent_on: "2025-03-05", seconds: 600, locked_at: 1, updated_at: 41 },
    ];
    const fetchMock = vi.fn(async (url: string) => {
      const cursor = new URL(url).searchParams.get("cursor");
      // One entry a page, so the copy is found on a later page.
      const at = cursor === null ? 0 : Number(cursor);
      const more = at + 1 < service.length;
      return new Response(JSON.stringify({ data: [service[at]], has_more: more, ...(more ? { next_cursor: String(at + 1) } : {}) }), { status: 200 });
    });
    vi.stubGlobal("fetch", fetchMock);
    for (const [id, serverId] of [["A", "s9"], ["GONE", "s8"], ["UNLISTED", "s7"], ["NEVER", undefined]] as const) {
      await discardEntry(refused(id, { server_id: serverId ?? null }));
    }
    expect(native.row("A")).toMatchObject({ seconds: 600, locked: 1, deleted: 0, dirty: 0, conflict: null, server_id: "s9" });
    for (const id of ["GONE", "UNLISTED", "NEVER"]) expect(native.row(id)).toMatchObject({ deleted: 1, dirty: 0, conflict: null });
    expect(new URL(fetchMock.mock.calls[0][0]).searchParams.get("updated_since")).toBe("0");

    // Offline, nothing changes.
    vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 503 })));
    refused("LATER", { server_id: "s9" });
    await expect(discardEntry(native.row("LATER")!)).rejects.toBeInstanceOf(OfflineError);
    expect(native.row("LATER")).toMatchObject({ seconds: 1200, conflict: "Locked." });
    // Nor when an entry the list could not read may be this one.
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ data: [{ id: "s5", seconds: "lots" }] }), { status: 200 })));
    refused("UNREAD", { server_id: "s5" });
    await expect(discardEntry(native.row("UNREAD")!)).rejects.toBeInstanceOf(UnreadableAnswerError);
    expect(native.row("UNREAD")).toMatchObject({ deleted: 0, seconds: 1200, conflict: "Locked." });
  });
});

describe("conflict bubbles and panel", () => {
  it("announces each newly refused entry once and again after it left", () => {
    const raised: Bubble[] = [];
    const announce = createConflictAnnouncer((b) => raised.push(b), () => "2025-03-05");
    const a = entry("A", { conflict: "Locked." });
    const b = entry("B", { conflict: "timer_taken" });
    announce({ offline: false, pending: 0, conflicts: [a, b] });
    announce({ offline: false, pending: 0, conflicts: [a, b, entry("C")] });
    expect(raised.map((x) => x.kind)).toEqual(["conflict:A", "conflict:B", "conflict:C"]);
    expect(raised[0]).toMatchObject({
      title: "That entry was not accepted",
      actions: [
        { id: "discard", label: "Discard it", primary: false },
        { id: "resend", label: "Send it again", primary: true },
      ],
    });
    expect(raised[0].body).toMatch(/^Today, .* · 0\.75\. Locked\.$/);
    announce({ offline: false, pending: 0, conflicts: [b] });
    announce({ offline: false, pending: 0, conflicts: [a, b] });
    expect(raised.map((x) => x.kind)).toEqual(["conflict:A", "conflict:B", "conflict:C", "conflict:A"]);
  });

  it("shows the note, the refused entries and their two actions", () => {
    const root = document.createElement("div");
    const resend = vi.fn();
    const discard = vi.fn();
    const a = entry("A", { conflict: "Locked." });
    render(
      <SyncPanel status={{ offline: true, pending: 0, conflicts: [a, entry("B", { conflict: "timer_taken" })] }} today="2025-03-06" onResend={resend} onDiscard={discard} />,
      root,
    );
    expect(root.querySelector("p.note")!.textContent).toBe("Offline.");
    expect(root.querySelector(".panel.panel--prompt .title")!.textContent).toBe("2 entries were not accepted");
    expect(root.querySelectorAll(".conflicts .conflict")).toHaveLength(2);
    expect(root.querySelector(".conflict .conflict-what")!.textContent).toMatch(/ · 0\.75$/);
    const buttons = root.querySelectorAll<HTMLButtonElement>(".conflict .foot button.btn");
    expect([...buttons].map((x) => x.textContent)).toEqual(["Send it again", "Discard it", "Send it again", "Discard it"]);
    buttons[0].click();
    buttons[1].click();
    expect(resend).toHaveBeenCalledWith(a);
    expect(discard).toHaveBeenCalledWith(a);

    render(<SyncPanel status={{ offline: false, pending: 4, conflicts: [a] }} today="2025-03-06" onResend={resend} onDiscard={discard} />, root);
    expect(root.querySelector(".title")!.textContent).toBe("One entry was not accepted");
    render(<SyncPanel status={{ offline: false, pending: 4, conflicts: [] }} today="2025-03-06" onResend={resend} onDiscard={discard} />, root);
    expect(root.innerHTML).toBe("");
  });
});

describe("SyncSchedule", () => {
  it("runs every 60 s unfocused, at once on focus and then every 15 s", () => {
    vi.useFakeTimers();
    const refresh = vi.fn();
    const schedule = new SyncSchedule({ refresh });
    schedule.setSignedIn(true);
    expect(refresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(59_000);
    expect(refresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1_000);
    expect(refresh).toHaveBeenCalledTimes(2);
    schedule.setFocused(true);
    expect(refresh).toHaveBeenCalledTimes(3);
    vi.advanceTimersByTime(30_000);
    expect(refresh).toHaveBeenCalledTimes(5);
    schedule.setFocused(false);
    schedule.setTimerRunning(true);
    vi.advanceTimersByTime(15_000);
    expect(refresh).toHaveBeenCalledTimes(6);
    schedule.setSignedIn(false);
    vi.advanceTimersByTime(120_000);
    expect(refresh).toHaveBeenCalledTimes(6);
    schedule.setFocused(true);
    expect(refresh).toHaveBeenCalledTimes(6);
    schedule.dispose();
  });
});
