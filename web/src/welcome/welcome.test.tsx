import { render, screen } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../native/bridge";
import { FakeNative } from "../testing/fakeNative";
import { WelcomeWindow } from "./WelcomeWindow";

afterEach(() => setBridge(null));

describe("WelcomeWindow", () => {
  it("waits for the browser, then shows a failure and can be pressed again", async () => {
    const user = userEvent.setup();
    const native = new FakeNative().install();
    let refuse!: (text: string) => void;
    native.on("oauth_login", () => new Promise((_, reject) => (refuse = reject)));
    render(<WelcomeWindow />);
    expect(screen.getByRole("img", { name: "Quorvia" })).toBeTruthy();
    expect(screen.getByRole("heading").textContent).toBe("Welcome to Quorvia Time");
    expect(document.querySelector(".onboard-sub")?.textContent).toBe(
      "Track time against your tickets and projects, right from your panel.",
    );
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    const waiting = screen.getByRole("button", { name: "Waiting for your browser…" });
    expect((waiting as HTMLButtonElement).disabled).toBe(true);
    expect(native.calls.find((c) => c.cmd === "oauth_login")?.args).toEqual({
      origin: expect.any(String),
      clientId: "quorvia-desktop",
    });
    refuse("Timed out waiting for the browser to finish signing in.");
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Timed out waiting for the browser to finish signing in.");
    expect(alert.className).toBe("err");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens with the focus on its Sign in button, so Enter signs in", async () => {
    const user = userEvent.setup();
    let asked = 0;
    render(<WelcomeWindow signInWith={() => new Promise(() => void asked++)} />);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Sign in" }));
    await user.keyboard("{Enter}");
    expect(asked).toBe(1);
  });

  it("stays waiting after a sign-in that worked", async () => {
    const user = userEvent.setup();
    render(<WelcomeWindow signInWith={() => Promise.resolve({ access_token: "t" })} />);
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await Promise.resolve();
    expect(screen.getByRole("button", { name: "Waiting for your browser…" })).toBeTruthy();
    expect(screen.getByText("Your browser opens to confirm it’s you — come back here once you’re signed in.")).toBeTruthy();
  });
});
