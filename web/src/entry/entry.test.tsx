import { act, cleanup, render, screen, waitFor, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import type { CacheRow } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { fetchProjectActivities, resetActivityMemory } from "./activities";
import { EntryForm, type EntryFormValues } from "./EntryForm";
import { EntryWindow } from "./EntryWindow";

const projects: CacheRow[] = [
  { id: "p1", label: "Website", sub: "Acme" },
  { id: "p2", label: "Internal", sub: "" },
];
const inactive: CacheRow[] = [{ id: "old", label: "Legacy", sub: "Acme" }];
const acts = { p1: [{ id: "a1", name: "Design" }, { id: "a2", name: "Build" }], p2: [{ id: "a3", name: "Admin" }] } as Record<
  string,
  { id: string; name: string }[]
>;
const load = (id: string) => Promise.resolve(acts[id] ?? []);

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative().install();
  resetActivityMemory();
});
afterEach(() => {
  setBridge(null);
  vi.unstubAllGlobals();
});

function form(props: Partial<Parameters<typeof EntryForm>[0]> = {}) {
  const onSave = vi.fn((_v: EntryFormValues) => Promise.resolve());
  const onClose = vi.fn();
  render(
    <EntryForm isToday projects={projects} inactiveProjects={inactive} loadActivities={load} onSave={onSave} onClose={onClose} {...props} />,
  );
  return { onSave, onClose };
}

const time = () => screen.getByRole("textbox", { name: /^Time/ }) as HTMLInputElement;

describe("EntryForm", () => {
  it("starts a timer from a blank time today, and refuses on another day or when editing", async () => {
    const user = userEvent.setup();
    const { onSave } = form();
    expect(screen.getByRole("heading").textContent).toBe("New Time Entry");
    await user.click(screen.getByRole("button", { name: "Start" }));
    expect(onSave).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Project" }));
    await user.click(screen.getByRole("option", { name: "Internal" }));
    await user.click(screen.getByRole("button", { name: "Start" }));
    expect(onSave).toHaveBeenCalledWith({ project_id: "p2", activity_id: null, notes: "", seconds: null });
    await waitFor(() => expect(native.meta.get("setting:last_project_id")).toBe("p2"));
    expect(native.meta.get("setting:last_activity_id")).toBe("");
  });

  it.each([
    [false, null, "", "Enter a time — you can't start a running timer on a different day."],
    [true, { project_id: "p1", activity_id: null, notes: "", seconds: 60 }, "", "Enter a time."],
    [true, null, ":", "That doesn't look like a time — try 1.5 or 1:30."],
  ])("refuses (today %s, initial %j, time %j) with %s", async (isToday, initial, typed, message) => {
    const user = userEvent.setup();
    const { onSave } = form({ isToday, initial, projects });
    if (!initial) {
      await user.click(screen.getByRole("button", { name: "Project" }));
      await user.click(screen.getByRole("option", { name: "Website" }));
    }
    await user.clear(time());
    if (typed) await user.type(time(), typed);
    await user.click(screen.getByRole("button", { name: initial || typed ? "Save" : "Start" }));
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("reads 1.5, 1,5 and 1:30 alike, filters what a time field cannot take, and says Pick a project.", async () => {
    const user = userEvent.setup();
    // A refused save ends the saving state, so the form can save again.
    const onSave = vi.fn((_v: EntryFormValues) => Promise.reject("no"));
    form({ onSave });
    await user.type(time(), "1h 30m");
    expect(time().value).toBe("130");
    await user.keyboard("{Enter}");
    expect(screen.getByRole("alert").textContent).toBe("Pick a project.");
    await user.click(screen.getByRole("button", { name: "Project" }));
    await user.click(screen.getByRole("option", { name: "Website" }));
    const shown: string[] = [];
    for (const text of ["1.5", "1:30", "1,5"]) {
      await user.clear(time());
      await user.type(time(), text);
      shown.push(time().value);
      await user.click(screen.getByRole("button", { name: "Save" }));
    }
    expect(shown).toEqual(["1.5", "1:30", "1.5"]);
    expect(onSave.mock.calls.map((c) => c[0].seconds)).toEqual([5400, 5400, 5400]);
  });

  it("keeps the exact seconds when the time text is left alone", async () => {
    const user = userEvent.setup();
    const { onSave } = form({ initial: { project_id: "p1", activity_id: null, notes: "x", seconds: 1000 } });
    expect(time().value).toBe("0.28");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onSave.mock.calls[0][0].seconds).toBe(1000);
  });

  it("edits an inactive project's entry and keeps an activity the list lacks until the project changes", async () => {
    const user = userEvent.setup();
    const onSave = vi.fn((_v: EntryFormValues) => Promise.reject("no"));
    form({ onSave, initial: { project_id: "old", activity_id: "gone", notes: "n", seconds: 3600 } });
    expect(screen.getByRole("heading").textContent).toBe("Edit Time Entry");
    expect(screen.getByRole("button", { name: "Project" }).textContent).toContain("Legacy");
    await waitFor(() => expect(screen.getByRole("button", { name: "Activity" }).textContent).toContain("Activity"));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onSave.mock.calls[0][0]).toEqual({ project_id: "old", activity_id: "gone", notes: "n", seconds: 3600 });
    await user.click(screen.getByRole("button", { name: "Project" }));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Website", "Internal"]);
    await user.click(screen.getByRole("option", { name: "Website" }));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onSave.mock.calls[1][0].activity_id).toBeNull();
  });

  it("pre-selects the last project and activity of a new form, not an inactive one", async () => {
    native.meta.set("setting:last_project_id", "p1");
    native.meta.set("setting:last_activity_id", "a2");
    form();
    await waitFor(() => expect(screen.getByRole("button", { name: "Activity" }).textContent).toContain("Build"));
    expect(screen.getByRole("button", { name: "Project" }).textContent).toContain("Acme · Website");
  });

  it("keys: Enter in notes adds a line, Ctrl+Enter saves, Enter in an open box picks its first row, Escape closes the box then the form", async () => {
    const user = userEvent.setup();
    const { onSave, onClose } = form();
    screen.getByRole("button", { name: "Project" }).focus();
    await user.keyboard("int");
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: "Project" }).textContent).toContain("Internal");
    await waitFor(() => expect((screen.getByRole("button", { name: "Activity" }) as HTMLButtonElement).disabled).toBe(false));
    await user.click(screen.getByRole("button", { name: "Activity" }));
    await user.keyboard("{Tab}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Description" }));
    await user.keyboard("one{Enter}two");
    expect((screen.getByRole("textbox", { name: "Description" }) as HTMLTextAreaElement).value).toBe("one\ntwo");
    expect(onSave).not.toHaveBeenCalled();
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(onSave).toHaveBeenCalledTimes(1);
    cleanup();
    const second = form();
    await user.click(screen.getByRole("button", { name: "Project" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(second.onClose).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(second.onClose).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("keys on a closed box: the focus comes back to it after Escape or a pick; Enter or Space there opens it, never saves", async () => {
    const user = userEvent.setup();
    const { onSave, onClose } = form({ initial: { project_id: "p1", activity_id: null, notes: "", seconds: 60 } });
    const project = screen.getByRole("button", { name: "Project" });
    project.focus();
    await user.keyboard("{ArrowDown}");
    expect(screen.getByRole("listbox")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(project);
    expect(onClose).not.toHaveBeenCalled();
    for (const key of [" ", "{Enter}"]) {
      await user.keyboard(key);
      expect(project.getAttribute("aria-expanded")).toBe("true");
      await user.keyboard("{Escape}");
      expect(document.activeElement).toBe(project);
    }
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(onSave).toHaveBeenCalledTimes(1);

    cleanup();
    const second = form();
    const box = screen.getByRole("button", { name: "Project" });
    await user.click(box);
    await user.keyboard("web{Enter}");
    expect(box.textContent).toContain("Website");
    expect(document.activeElement).toBe(box);
    await user.keyboard("{Enter}");
    expect(box.getAttribute("aria-expanded")).toBe("true");
    expect(second.onSave).not.toHaveBeenCalled();
    await user.keyboard("{Escape}{Escape}");
    expect(second.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    // A project that can no longer be picked is not listed: the second Enter picks nothing.
    ["Internal", { project_id: "p2", activity_id: "a3", notes: "", seconds: 60 }, false],
    ["Legacy", { project_id: "old", activity_id: "gone", notes: "", seconds: 60 }, true],
  ])("a double Enter on the project box keeps %s and its activity", async (label, initial, stillOpen) => {
    const user = userEvent.setup();
    const { onSave } = form({ initial });
    await waitFor(() => expect((screen.getByRole("button", { name: "Activity" }) as HTMLButtonElement).disabled).toBe(false));
    const project = screen.getByRole("button", { name: "Project" });
    expect(document.activeElement).toBe(project);
    // The second time a click on a group's header takes the focus from the search field, so the
    // form's own Enter answers.
    for (const header of [false, true]) {
      await user.keyboard("{Enter}");
      if (header) await user.click(within(screen.getByRole("listbox")).getByText("Acme"));
      await user.keyboard("{Enter}");
      expect(screen.queryByRole("listbox") !== null).toBe(stillOpen);
      if (stillOpen) await user.keyboard("{Escape}");
      expect(project.textContent).toContain(label);
      expect(document.activeElement).toBe(project);
    }
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(onSave).toHaveBeenCalledWith(initial);
  });

  it("shows a failed save and keeps what was typed", async () => {
    const user = userEvent.setup();
    form({ onSave: () => Promise.reject("Error: UNIQUE constraint failed: entries.user_id") });
    await user.click(screen.getByRole("button", { name: "Project" }));
    await user.click(screen.getByRole("option", { name: "Website" }));
    await user.type(screen.getByRole("textbox", { name: "Description" }), "<b>bold</b>");
    await user.click(screen.getByRole("button", { name: "Start" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Error: UNIQUE constraint failed: entries.user_id");
    expect((screen.getByRole("textbox", { name: "Description" }) as HTMLTextAreaElement).value).toBe("<b>bold</b>");
    expect((screen.getByRole("button", { name: "Start" }) as HTMLButtonElement).disabled).toBe(false);
  });
});


describe("project activities", () => {
  it("come from the cache without asking the service, else from the service for a minute", async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({
      global: [{ id: 1, name: "Meeting" }, { id: 2, name: "Hidden", hidden: true }],
      custom: [{ id: 3, name: "Coding" }, { id: 4, name: "Old", archived: true }],
    }), { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    let now = 0;
    expect(await fetchProjectActivities("a/b", () => now)).toEqual([{ id: "3", name: "Coding" }, { id: "1", name: "Meeting" }]);
    expect(String((fetch.mock.calls[0] as unknown[])[0])).toMatch(/\/api\/v1\/time\/projects\/a%2Fb\/activities$/);
    now = 59_999;
    await fetchProjectActivities("a/b", () => now);
    expect(fetch).toHaveBeenCalledTimes(1);
    now = 60_000;
    fetch.mockImplementationOnce(async () => new Response("", { status: 503 }));
    await expect(fetchProjectActivities("a/b", () => now)).rejects.toThrow("HTTP 503");
  });
});

describe("EntryWindow", () => {
  function mainWindow(answer: (token: number) => string | null) {
    native.emitTo = async (label: string, event: string, payload?: unknown) => {
      native.emitted.push({ event: `${label}:${event}`, payload });
      if (event === "entry:save") {
        const { token } = payload as { token: number };
        queueMicrotask(() => void native.emit("entry:saved", { token: token + 100, error: "someone else's" }));
        queueMicrotask(() => void native.emit("entry:saved", { token, error: answer(token) }));
      }
    };
  }

  it("shows the requested form, saves through the main window and closes", async () => {
    const user = userEvent.setup();
    native.cache.set("project", projects);
    native.on("entry_form_payload", () =>
      JSON.stringify({ day: "2025-03-05", isToday: false, initial: { project_id: "p1", activity_id: null, notes: "a", seconds: 5400 } }),
    );
    native.cache.set("project_activity", [{ id: "p1:a1", label: "Design", sub: "p1" }]);
    const answers: (string | null)[] = ["The local store is unavailable.", null];
    mainWindow(() => answers.shift() ?? null);
    render(<EntryWindow />);
    const save = await screen.findByRole("button", { name: "Save" });
    await user.click(save);
    expect((await screen.findByRole("alert")).textContent).toBe("Error: The local store is unavailable.");
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(native.emitted.some((e) => e.event === "main:entry:close")).toBe(true));
    const saves = native.emitted.filter((e) => e.event === "main:entry:save").map((e) => e.payload as { token: number });
    expect(saves.map((s) => s.token)).toEqual([1, 2].map((n) => n + (saves[0].token - 1)));
    expect(saves[1]).toEqual({ token: saves[1].token, input: { project_id: "p1", activity_id: null, notes: "a", seconds: 5400 } });
    expect(document.querySelector(".entry-backdrop--closing")).not.toBeNull();
    expect(native.calls.some((c) => c.cmd === "cache_get" && c.args.kind === "project_activity")).toBe(true);
  });

  it("starts a fresh form on entry:open", async () => {
    const user = userEvent.setup();
    native.cache.set("project", projects);
    let payload = JSON.stringify({ day: "2025-03-05", isToday: true, initial: null });
    native.on("entry_form_payload", () => payload);
    render(<EntryWindow />);
    await user.type(await screen.findByRole("textbox", { name: "Description" }), "typed");
    payload = JSON.stringify({ day: "2025-03-05", isToday: true, initial: { project_id: "p2", activity_id: null, notes: "", seconds: 60 } });
    await act(async () => {
      await native.emit("entry:open");
    });
    await waitFor(() => expect(screen.getByRole("heading").textContent).toBe("Edit Time Entry"));
    expect((screen.getByRole("textbox", { name: "Description" }) as HTMLTextAreaElement).value).toBe("");
  });
});
