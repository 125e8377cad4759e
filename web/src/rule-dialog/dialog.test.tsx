import { render, screen, waitFor, within } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installSettingsFake, removeSettingsFake, type SettingsFake } from "../settings/fixture";
import { SettingsWindow } from "../settings/SettingsWindow";

let native: SettingsFake;
beforeEach(() => {
  native = installSettingsFake();
  native.cache.set("project", [
    { id: "p1", label: "Website", sub: "Acme" },
    { id: "p2", label: "Support", sub: "Beta" },
    { id: "p3", label: "Internal", sub: "" },
  ]);
  native.cache.set("project_activity", [
    { id: "p1:a1", label: "Design", sub: "p1" },
    { id: "p1:a2", label: "Review", sub: "p1" },
  ]);
});
afterEach(removeSettingsFake);

const rows = () => within(screen.getByRole("listbox")).getAllByRole("option").map((o) => o.textContent);

async function openDialog() {
  const user = userEvent.setup();
  render(<SettingsWindow />);
  await user.click(await screen.findByRole("button", { name: "Tracking" }));
  await user.click(await screen.findByRole("tab", { name: "Autotracker" }));
  await user.click(screen.getByRole("button", { name: "+ Add tracking rule" }));
  const dialog = await screen.findByRole("dialog", { name: "Tracking rule" });
  return { user, dialog: within(dialog) };
}

describe("rule dialog", () => {
  it("saves a trimmed term with its project and activity, then lists the rule", async () => {
    const { user, dialog } = await openDialog();
    expect(dialog.getByRole("heading").textContent).toBe("Add tracking rule");
    expect(document.activeElement).toBe(dialog.getByLabelText("When app or window contains"));
    expect(dialog.queryByRole("button", { name: "Pick an app or site to track" })).toBeNull();
    const save = dialog.getByRole("button", { name: "Save" });
    await user.type(dialog.getByLabelText("When app or window contains"), "   ");
    expect(save).toHaveProperty("disabled", true);
    expect(dialog.getByText(/A rule needs a term/)).toBeTruthy();
    await user.clear(dialog.getByLabelText("When app or window contains"));
    await user.type(dialog.getByLabelText("When app or window contains"), "  Figma  ");
    expect(dialog.getByText(/Pick a project/)).toBeTruthy();
    expect(dialog.queryByRole("button", { name: "Activity" })).toBeNull();
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.click(dialog.getByRole("option", { name: "Website" }));
    expect(dialog.getByRole("button", { name: "Track as project" }).textContent).toContain("Acme · Website");
    await user.click(await dialog.findByRole("button", { name: "Activity" }));
    expect(rows()).toEqual(["No activity", "Design", "Review"]);
    await user.click(dialog.getByRole("option", { name: "Review" }));
    await user.type(dialog.getByLabelText("Description (optional)"), "Design work");
    await user.click(dialog.getByRole("checkbox", { name: "Start timer without asking" }));
    await user.click(save);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.rules).toHaveLength(1);
    expect(native.rules[0]).toMatchObject({
      term: "Figma",
      match_mode: "phrase",
      project_id: "p1",
      activity_id: "a2",
      description: "Design work",
      when_running: 0,
      auto_start: 1,
      enabled: 1,
      position: 0,
      task_id: null,
      ticket_id: null,
    });
    await screen.findByText("Exact phrase · Website");
  });

  it("keeps the dialog and the edits when the save fails", async () => {
    const { user, dialog } = await openDialog();
    await user.type(dialog.getByLabelText("When app or window contains"), "figma");
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.click(dialog.getByRole("option", { name: "Internal" }));
    native.fail("tracker_rule_save", "database is locked");
    await user.click(dialog.getByRole("button", { name: "Save" }));
    await dialog.findByText("database is locked");
    expect(dialog.getByLabelText("When app or window contains")).toHaveProperty("value", "figma");
    await user.click(dialog.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.rules.map((r) => r.term)).toEqual(["figma"]);
  });

  it("choosing another project clears the activity; an edited rule whose project is gone keeps it", async () => {
    native.rules = [{ id: "r1", term: "old", match_mode: "words", project_id: "archived", activity_id: null, position: 0 }];
    const user = userEvent.setup();
    render(<SettingsWindow />);
    await user.click(await screen.findByRole("button", { name: "Tracking" }));
    await user.click(await screen.findByRole("tab", { name: "Autotracker" }));
    await user.click(await screen.findByRole("button", { name: "Edit" }));
    const dialog = within(await screen.findByRole("dialog"));
    expect(dialog.getByRole("heading").textContent).toBe("Edit tracking rule");
    expect(dialog.getByRole("button", { name: "Track as project" }).textContent).toContain("Choose a project…");
    expect(dialog.getByLabelText("Match using")).toHaveProperty("value", "words");
    await user.click(dialog.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.rules[0]).toMatchObject({ id: "r1", project_id: "archived", match_mode: "words" });
  });

  it("Escape closes the open combo first, then the dialog; Enter picks the first match or nothing", async () => {
    const { user, dialog } = await openDialog();
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.keyboard("zzz{Enter}");
    expect(dialog.getByText("No match.")).toBeTruthy();
    await user.clear(dialog.getByRole("searchbox"));
    await user.keyboard("supp{Enter}");
    expect(dialog.getByRole("button", { name: "Track as project" }).textContent).toContain("Beta · Support");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(native.count("tracker_rule_save")).toBe(0);
  });

  it("a double Enter on the project combo keeps an edited rule's project and activity, and picks the first for a new rule", async () => {
    native.rules = [{ id: "r1", term: "tickets", match_mode: "words", project_id: "p2", activity_id: "b1", position: 0 }];
    native.cache.set("project_activity", [{ id: "p2:b1", label: "Triage", sub: "p2" }]);
    const user = userEvent.setup();
    render(<SettingsWindow />);
    await user.click(await screen.findByRole("button", { name: "Tracking" }));
    await user.click(await screen.findByRole("tab", { name: "Autotracker" }));
    await user.click(await screen.findByRole("button", { name: "Edit" }));
    const edited = within(await screen.findByRole("dialog"));
    await edited.findByRole("button", { name: "Activity" });
    edited.getByRole("button", { name: "Track as project" }).focus();
    await user.keyboard("{Enter}{Enter}");
    expect(edited.getByRole("button", { name: "Track as project" }).textContent).toContain("Beta · Support");
    await user.click(edited.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.rules[0]).toMatchObject({ id: "r1", project_id: "p2", activity_id: "b1" });

    await user.click(screen.getByRole("button", { name: "+ Add tracking rule" }));
    const added = within(await screen.findByRole("dialog"));
    added.getByRole("button", { name: "Track as project" }).focus();
    await user.keyboard("{Enter}{Enter}");
    expect(added.getByRole("button", { name: "Track as project" }).textContent).toContain("Acme · Website");
  });

  it("Tab from the open project combo opens the activity combo, or goes to the description", async () => {
    const { user, dialog } = await openDialog();
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.keyboard("{Tab}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(dialog.getByLabelText("Description (optional)"));
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.click(dialog.getByRole("option", { name: "Website" }));
    await dialog.findByRole("button", { name: "Activity" });
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.keyboard("{Tab}");
    expect(rows()).toEqual(["No activity", "Design", "Review"]);
    await user.keyboard("{Shift>}{Tab}{/Shift}");
    expect(rows()).toEqual(["Website", "Support", "Internal"]);
  });

  it("offers what was used recently and puts a pick into the term field", async () => {
    native.on("activity_open_apps", () => ["Slack", "slack", "Code"]);
    native.on("bridge_open_tabs", () => [
      { origin: "https://github.com", title: "a" },
      { origin: "https://github.com", title: "b" },
      { origin: "https://github.com", title: "c" },
    ]);
    native.on("bridge_last_tab", () => ({ app_key: "chrome", url: "https://www.figma.com/x", title: "F", at: 1 }));
    const now = Math.floor(Date.now() / 1000);
    const block = (id: number, app: string, url: string) => ({
      id, app_key: app.toLowerCase(), app, title: "", url, keys: 0, clicks: 0, started_at: now - 3600 + id * 60, ended_at: now - 3600 + id * 60 + 50,
    });
    native.on("activity_for_range", () => [block(1, "Inkscape", ""), block(3, "Code", ""), block(5, "firefox", "https://figma.com/file")]);
    const { user, dialog } = await openDialog();
    await user.click(await dialog.findByRole("button", { name: "Pick an app or site to track" }));
    expect(rows()).toEqual(["figma.com", "github.com · 3 tabs", "Code", "slack", "Inkscape"]);
    expect(screen.getByRole("group", { name: "Recent (7 days)" }).textContent).toBe("Recent (7 days)Inkscape");
    await user.click(dialog.getByRole("option", { name: "github.com · 3 tabs" }));
    expect(dialog.getByLabelText("When app or window contains")).toHaveProperty("value", "github.com");
    await waitFor(() => expect(document.activeElement).toBe(dialog.getByLabelText("When app or window contains")));
  });

  it("shows names from windows, tabs and the service as text", async () => {
    native.on("activity_open_apps", () => ["<img src=x onerror=alert(1)>"]);
    native.on("bridge_open_tabs", () => [{ origin: "https://evil.example", title: "<b>bold</b>" }]);
    native.cache.set("project", [{ id: "p9", label: "<i>Project</i>", sub: "<u>Co</u>" }]);
    const { user, dialog } = await openDialog();
    await user.click(await dialog.findByRole("button", { name: "Pick an app or site to track" }));
    expect(rows()).toEqual(["<b>bold</b> — evil.example", "<img src=x onerror=alert(1)>"]);
    await user.click(dialog.getByRole("option", { name: "<img src=x onerror=alert(1)>" }));
    await user.click(dialog.getByRole("button", { name: "Track as project" }));
    await user.click(dialog.getByRole("option", { name: "<i>Project</i>" }));
    expect(dialog.getByRole("button", { name: "Track as project" }).textContent).toContain("<u>Co</u> · <i>Project</i>");
    expect(document.querySelector("img, b, i, u")).toBeNull();
  });
});
