import { act, render, screen, waitFor } from "@testing-library/preact";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../native/bridge";
import { serviceOrigin } from "../sync/config";
import { FakeNative } from "../testing/fakeNative";
import { checkForUpdate, checkForUpdateOutcome, foldDownloadProgress, updateCheckInterval, watchForUpdates, type DownloadProgress } from "./update";
import { DownloadBar } from "./UpdatePanel";
import { UpdateWindow } from "./UpdateWindow";

afterEach(() => {
  setBridge(null);
  vi.restoreAllMocks();
});

const found = { rid: 7, version: "1.0.46", currentVersion: "1.0.45", date: null, body: null, rawJson: {} };

/** A native side with an update, an installer type and a download the test finishes. */
function nativeWith(mode: string, autoUpdate: string | null, update: object | null = found) {
  const native = new FakeNative().install();
  if (autoUpdate !== null) native.meta.set("setting:auto_update", autoUpdate);
  native.on("plugin:updater|check", () => update);
  native.on("update_mode", () => mode);
  native.on("update_installed", () => null);
  const install = { finish: (_?: string) => {}, started: false };
  native.on("plugin:updater|download_and_install", () => {
    install.started = true;
    return new Promise((resolve, reject) => (install.finish = (error?: string) => (error ? reject(error) : resolve(null))));
  });
  return { native, install };
}

describe("update module", () => {
  it("folds download events", () => {
    const cases: [DownloadProgress | null, Parameters<typeof foldDownloadProgress>[1], DownloadProgress][] = [
      [null, { event: "Started", data: { contentLength: 500 } }, { done: 0, total: 500 }],
      [null, { event: "Started", data: {} }, { done: 0, total: null }],
      [{ done: 100, total: 500 }, { event: "Progress", data: { chunkLength: 50 } }, { done: 150, total: 500 }],
      [null, { event: "Progress", data: { chunkLength: 50 } }, { done: 50, total: null }],
      [{ done: 500, total: 500 }, { event: "Finished" }, { done: 500, total: 500 }],
      [null, { event: "Finished" }, { done: 0, total: null }],
    ];
    for (const [before, event, after] of cases) expect(foldDownloadProgress(before, event)).toEqual(after);
  });

  it("tells a failed check from no update; the quiet check warns and answers null", async () => {
    const native = new FakeNative().install();
    native.on("plugin:updater|check", () => null);
    expect(await checkForUpdateOutcome()).toEqual({ update: null, error: null });
    native.fail("plugin:updater|check", "The update server answered 500.");
    expect(await checkForUpdateOutcome()).toEqual({ update: null, error: "The update server answered 500." });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    native.fail("plugin:updater|check", "offline");
    expect(await checkForUpdate()).toBeNull();
    expect(warn).toHaveBeenCalledWith("desktop update check failed", "offline");
  });

  it("checks at once and daily, opening the update window only for an update", async () => {
    vi.useFakeTimers();
    try {
      const native = new FakeNative().install();
      let answer: object | null = null;
      native.on("plugin:updater|check", () => answer);
      native.on("open_update", () => null);
      const stop = watchForUpdates();
      await vi.advanceTimersByTimeAsync(0);
      expect([native.count("plugin:updater|check"), native.count("open_update")]).toEqual([1, 0]);
      answer = found;
      await vi.advanceTimersByTimeAsync(updateCheckInterval);
      expect([native.count("plugin:updater|check"), native.count("open_update")]).toEqual([2, 1]);
      stop();
      await vi.advanceTimersByTimeAsync(updateCheckInterval);
      expect(native.count("plugin:updater|check")).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("draws the waiting track without a size, and never more than 100%", () => {
    const cases: [DownloadProgress | null, string | null][] = [
      [null, null],
      [{ done: 10, total: null }, null],
      [{ done: 10, total: 0 }, null],
      [{ done: 1, total: 3 }, "33%"],
      [{ done: 900, total: 300 }, "100%"],
    ];
    for (const [progress, pct] of cases) {
      const { container, unmount } = render(<DownloadBar progress={progress} />);
      const track = screen.getByRole("progressbar", { name: "Download progress" });
      expect(track.classList.contains("dl-track--wait")).toBe(pct === null);
      expect(track.getAttribute("aria-valuenow")).toBe(pct === null ? null : pct.replace("%", ""));
      expect(container.querySelector(".dl-pct")?.textContent ?? null).toBe(pct);
      unmount();
    }
  });
});

describe("UpdateWindow", () => {
  it("closes itself when its check finds nothing", async () => {
    const { native } = nativeWith("unattended", null, null);
    const close = vi.fn(async () => {});
    native.close = close;
    render(<UpdateWindow />);
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(document.querySelector("main.app.app--center")?.childElementCount).toBe(0);
  });

  it("installs at once when unattended with auto-update on, shows the progress, then offers the restart", async () => {
    const user = userEvent.setup();
    const { native, install } = nativeWith("unattended", "1");
    native.on("restart_app", () => new Promise(() => {}));
    render(<UpdateWindow />);
    await waitFor(() => expect(install.started).toBe(true));
    expect(screen.getByRole("heading").textContent).toBe("Updating — 1.0.46");
    expect(native.calls.find((c) => c.cmd === "plugin:updater|download_and_install")?.args).toEqual({ rid: 7 });
    await act(async () => {
      await native.emit("updater:progress", { rid: 7, event: "Started", data: { contentLength: 200 } });
      await native.emit("updater:progress", { rid: 7, event: "Progress", data: { chunkLength: 50 } });
    });
    expect(screen.getByText("25%")).toBeTruthy();
    expect(screen.getByText("Keep working — you will be asked to restart when it is ready.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Installing…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => install.finish());
    expect(await screen.findByText("Installed. Restart to finish.")).toBeTruthy();
    expect(native.count("update_installed")).toBe(1);
    // Never restarts by itself.
    expect(native.count("restart_app")).toBe(0);
    await user.click(screen.getByRole("button", { name: "Restart now" }));
    expect(native.count("restart_app")).toBe(1);
  });

  it("never installs by itself when prompted; a failed install leaves the offer with its error", async () => {
    const user = userEvent.setup();
    const { native, install } = nativeWith("prompted", "1");
    render(<UpdateWindow />);
    expect(await screen.findByText("Your system will ask for your password to install the package.")).toBeTruthy();
    expect(install.started).toBe(false);
    await user.click(screen.getByRole("button", { name: "Install" }));
    expect(install.started).toBe(true);
    await act(async () => install.finish("The installation was not authorised."));
    expect((await screen.findByText("The update could not be installed: The installation was not authorised.")).className).toBe(
      "err",
    );
    expect(screen.getByRole("button", { name: "Install" })).toBeTruthy();
    expect(native.count("update_installed")).toBe(0);
  });

  it("offers only the download page to a copy that cannot update itself", async () => {
    const user = userEvent.setup();
    const { native, install } = nativeWith("none", "1");
    native.on("plugin:opener|open_url", () => null);
    render(<UpdateWindow />);
    await user.click(await screen.findByRole("button", { name: "Download update" }));
    expect(screen.queryByRole("button", { name: "Install" })).toBeNull();
    expect(install.started).toBe(false);
    expect(native.calls.find((c) => c.cmd === "plugin:opener|open_url")?.args).toEqual({ url: `${serviceOrigin}/download` });
  });

  it("reports a restart that failed", async () => {
    const user = userEvent.setup();
    const { native, install } = nativeWith("unattended", "1");
    native.fail("restart_app", "could not start");
    render(<UpdateWindow />);
    await waitFor(() => expect(install.started).toBe(true));
    await act(async () => install.finish());
    await user.click(await screen.findByRole("button", { name: "Restart now" }));
    expect(
      await screen.findByText("Quorvia Time could not restart itself: could not start. Quit it from the tray and reopen."),
    ).toBeTruthy();
  });
});
