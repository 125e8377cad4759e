// Unmounts what a screen test rendered, so each test starts on an empty page.
import { webcrypto } from "node:crypto";
import { cleanup, configure } from "@testing-library/preact";
import { options } from "preact";
import { afterAll, afterEach } from "vitest";

afterEach(() => cleanup());

// Node 18 (Debian 12's) has no global Web Crypto outside a DOM environment; the pages always do.
if (!globalThis.crypto) Object.defineProperty(globalThis, "crypto", { value: webcrypto, configurable: true });

// findBy* and waitFor poll; on a machine busy with other builds a screen can
// take longer than the default second to get there.
configure({ asyncUtilTimeout: 10_000 });

// Preact runs effects after the next frame, or after a 100 ms timer when no
// frame comes. On a busy machine a file can end, and its page be taken down,
// while that timer still waits; it then fails on the missing frame functions.
// The same schedule, with nothing run once the file's tests are over.
let over = false;
afterAll(() => {
  over = true;
});
options.requestAnimationFrame = (callback) => {
  const done = () => {
    clearTimeout(timeout);
    if (over) return;
    cancelAnimationFrame(frame);
    setTimeout(() => {
      if (!over) callback();
    });
  };
  const timeout = setTimeout(done, 100);
  const frame = requestAnimationFrame(done);
};
