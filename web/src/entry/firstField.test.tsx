import { render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../native/bridge";
import { FakeNative } from "../testing/fakeNative";
import { EntryForm } from "./EntryForm";

afterEach(() => setBridge(null));

describe("EntryForm focus", () => {
  it("opens with the focus on its first field, each time it is made", () => {
    new FakeNative().install();
    const projects = [{ id: "p1", label: "Website", sub: "Acme" }];
    const props = {
      isToday: true,
      projects,
      loadActivities: () => Promise.resolve([]),
      onSave: () => Promise.resolve(),
      onClose: () => undefined,
    };
    const { rerender } = render(<EntryForm key={1} {...props} />);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Project" }));
    (document.activeElement as HTMLElement).blur();
    rerender(<EntryForm key={2} {...props} />);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Project" }));
  });
});
