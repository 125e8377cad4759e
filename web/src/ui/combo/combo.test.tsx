import { render, screen } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { useState } from "preact/hooks";
import { describe, expect, it, vi } from "vitest";
import type { CacheRow } from "../../native/types";
import { ComboBox } from "./ComboBox";
import { activityGroups, fuzzyScore, nextFocusable, projectGroups } from "./fuzzy";

describe("fuzzyScore", () => {
  it.each([
    ["", "anything", 0],
    ["prj", "Project", 1 + 0 + 2],
    ["PRO", "project", 1],
    ["jp", "Project", null],
    ["z", "Project", null],
    ["é", "Café", 4],
    ["ab", "xaxb", 2 + 2],
  ])("%j in %j scores %j", (q, t, expected) => {
    expect(fuzzyScore(q, t)).toBe(expected);
  });
});

const projects: CacheRow[] = [
  { id: "p3", label: "Website", sub: "Zeta AG" },
  { id: "p1", label: "Internal", sub: "" },
  { id: "p2", label: "Billing", sub: "Acme" },
  { id: "p4", label: "Audit", sub: "Acme" },
  { id: "p5", label: "Admin" },
];

describe("list builders", () => {
  it("group projects by company in locale order, the ones without a company last and headerless", () => {
    expect(projectGroups(projects, "")).toEqual([
      { key: "Acme", header: "Acme", items: [{ id: "p4", label: "Audit" }, { id: "p2", label: "Billing" }] },
      { key: "Zeta AG", header: "Zeta AG", items: [{ id: "p3", label: "Website" }] },
      { key: " none", items: [{ id: "p5", label: "Admin" }, { id: "p1", label: "Internal" }] },
    ]);
  });

  it("find every project of a company by its name", () => {
    expect(projectGroups(projects, "acme").flatMap((g) => g.items.map((i) => i.id))).toEqual(["p4", "p2"]);
    expect(projectGroups(projects, "qqq")).toEqual([]);
  });

  it("keep activities in their order in one group, or none", () => {
    const acts = [
      { id: "a2", name: "Meeting" },
      { id: "a1", name: "Development" },
    ];
    expect(activityGroups(acts, "")).toEqual([{ key: "all", items: [{ id: "a2", label: "Meeting" }, { id: "a1", label: "Development" }] }]);
    expect(activityGroups(acts, "dev")[0].items).toEqual([{ id: "a1", label: "Development" }]);
    expect(activityGroups(acts, "xyz")).toEqual([]);
  });

  it("nextFocusable skips disabled entries and ends at the edges", () => {
    const list = [
      { combo: "project", element: null, disabled: false },
      { combo: "activity", element: null, disabled: true },
      { combo: null, element: null, disabled: false },
    ];
    expect(nextFocusable(list, 0, false)).toBe(2);
    expect(nextFocusable(list, 2, true)).toBe(0);
    expect(nextFocusable(list, 2, false)).toBeNull();
    expect(nextFocusable(list, 0, true)).toBeNull();
    expect(nextFocusable(list, -1, false)).toBeNull();
  });
});

function Owner({ onPick, onOutside, chosen = null }: { onPick: (id: string) => void; onOutside?: () => void; chosen?: string | null }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [picked, setPicked] = useState<string | null>(chosen);
  return (
    <div>
      <button type="button" onClick={onOutside}>
        Outside
      </button>
      <ComboBox
        ariaLabel="Project"
        placeholder="Project"
        searchPlaceholder="Search projects or companies…"
        groups={projectGroups(projects, query)}
        selectedId={picked}
        value={picked ? <span class="combo-value">{projects.find((p) => p.id === picked)!.label}</span> : null}
        open={open}
        query={query}
        onQuery={setQuery}
        onOpen={(q) => {
          setQuery(q);
          setOpen(true);
        }}
        onClose={() => setOpen(false)}
        onPick={(id) => {
          setPicked(id);
          setOpen(false);
          onPick(id);
        }}
      />
    </div>
  );
}

describe("ComboBox", () => {
  it("opens on a click, filters as one types, and picks a clicked row", async () => {
    const user = userEvent.setup();
    const onPick = vi.fn();
    render(<Owner onPick={onPick} />);
    const button = screen.getByRole("button", { name: "Project" });
    expect(button).toHaveProperty("textContent", "Project");
    await user.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    const search = screen.getByPlaceholderText("Search projects or companies…");
    expect(document.activeElement).toBe(search);
    await user.type(search, "zeta");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Website"]);
    await user.click(screen.getByRole("option", { name: "Website" }));
    expect(onPick).toHaveBeenCalledWith("p3");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(button.textContent).toBe("Website");
  });

  it("opens from the keyboard with the typed letter, and with Enter or the space bar with no search text", async () => {
    const user = userEvent.setup();
    render(<Owner onPick={() => undefined} />);
    const button = screen.getByRole("button", { name: "Project" });
    for (const key of [" ", "{Enter}"]) {
      button.focus();
      await user.keyboard(key);
      expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("");
      await user.keyboard("{Escape}");
      expect(screen.queryByRole("listbox")).toBeNull();
    }
    button.focus();
    await user.keyboard("a");
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("a");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Audit", "Billing", "Website", "Admin", "Internal"]);
  });

  it("moves with the arrows, picks with Enter and closes only itself with Escape", async () => {
    const user = userEvent.setup();
    const onPick = vi.fn();
    const outerEscape = vi.fn();
    render(
      <div onKeyDown={(e) => e.key === "Escape" && outerEscape()}>
        <Owner onPick={onPick} />
      </div>,
    );
    screen.getByRole("button", { name: "Project" }).focus();
    await user.keyboard("{ArrowDown}");
    expect(screen.getByRole("listbox")).toBeTruthy();
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowUp}{Enter}");
    expect(onPick).toHaveBeenLastCalledWith("p2");
    const button = screen.getByRole("button", { name: "Project" });
    expect(document.activeElement).toBe(button);
    await user.keyboard("{ArrowUp}");
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(outerEscape).not.toHaveBeenCalled();
    // The focus stays on the box, never dropped to the page.
    expect(document.activeElement).toBe(button);
  });

  it("with no search text starts Enter on the current choice, so a second Enter keeps it", async () => {
    const user = userEvent.setup();
    const onPick = vi.fn();
    render(<Owner onPick={onPick} chosen="p3" />);
    const hot = () => document.querySelector(".row--hot")?.textContent;
    const button = screen.getByRole("button", { name: "Project" });
    button.focus();
    await user.keyboard("{Enter}");
    expect(hot()).toBe("Website");
    await user.keyboard("{Enter}");
    expect(onPick).toHaveBeenLastCalledWith("p3");
    // A search starts on its first row; cleared again, back on the choice, and the arrows go on from it.
    await user.keyboard("{Enter}");
    await user.keyboard("a");
    expect(hot()).toBe("Audit");
    await user.keyboard("{Backspace}");
    expect(hot()).toBe("Website");
    await user.keyboard("{ArrowDown}{Enter}");
    expect(onPick).toHaveBeenLastCalledWith("p5");
    expect(onPick).toHaveBeenCalledTimes(2);
  });

  it("says No match. and closes on a press outside without a pick", async () => {
    const user = userEvent.setup();
    const onPick = vi.fn();
    render(<Owner onPick={onPick} />);
    await user.click(screen.getByRole("button", { name: "Project" }));
    await user.type(screen.getByRole("searchbox"), "nothing here");
    expect(screen.getByText("No match.")).toBeTruthy();
    await user.keyboard("{Enter}");
    expect(onPick).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Outside" }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onPick).not.toHaveBeenCalled();
  });
});
