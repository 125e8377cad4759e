// The desktop shell's own page script (src/platform/linux/gtk_bridge.js), run
// here against a stand-in for WebKit's message handler.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { NativeBridge } from "./bridge";

const source = readFileSync(resolve(__dirname, "../../../src/platform/linux/gtk_bridge.js"), "utf8");

type Api = NativeBridge & { label: string; __dispatch(event: string, payload: unknown): void };

/** Runs the script in a window of its own; `answer` replies to each message as the shell would. */
function load(answer: (message: Record<string, unknown>) => string) {
  const sent: Record<string, unknown>[] = [];
  const raw: string[] = [];
  const win: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        __quorvia: {
          postMessage(text: string) {
            raw.push(text);
            const message = JSON.parse(text) as Record<string, unknown>;
            sent.push(message);
            return Promise.resolve(answer(message));
          },
        },
      },
    },
  };
  const script = source.replace("__LABEL__", JSON.stringify("main")).replace("__SECRET__", JSON.stringify("s3cr3t"));
  new Function("window", script)(win);
  return { api: win.__quorvia as Api, win, sent, raw };
}

describe("the shell's page script", () => {
  it("sends each call with the window's secret and hands back answers and refusals unchanged", async () => {
    const { api, sent } = load((m) => (m.cmd === "fail" ? '0"The local store is unavailable."' : '1{"ok":[1,"ü"]}'));
    expect(api.label).toBe("main");
    await expect(api.invoke("echo", { a: 1 })).resolves.toEqual({ ok: [1, "ü"] });
    await expect(api.invoke("fail")).rejects.toBe("The local store is unavailable.");
    expect(sent).toEqual([
      { secret: "s3cr3t", cmd: "echo", args: { a: 1 } },
      { secret: "s3cr3t", cmd: "fail", args: {} },
    ]);
  });

  it("sends bytes as Base64 and refuses arguments that cannot be written as JSON", async () => {
    const { api, sent } = load(() => "1null");
    await api.invoke("upload", new Uint8Array([0, 255, 16]));
    expect(sent[0]).toEqual({ secret: "s3cr3t", cmd: "upload", bytes: "AP8Q" });
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    await expect(api.invoke("echo", loop)).rejects.toMatch(/circular|cyclic/i);
    expect(sent).toHaveLength(1);
  });

  it("keeps the secret out of the page's reach", async () => {
    const { api, win, raw } = load(() => "1null");
    // A toJSON on every object sees what the script writes, but not the secret.
    const seen: string[] = [];
    const proto = Object.prototype as unknown as Record<string, unknown>;
    proto.toJSON = function (this: object) {
      seen.push(Object.values(this).join(" "));
      return this;
    };
    try {
      await api.invoke("echo", { a: 1 });
    } finally {
      delete proto.toJSON;
    }
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.join(" ")).not.toContain("s3cr3t");
    expect(raw[0]).toBe('{"secret":"s3cr3t","cmd":"echo","args":{"a":1}}');
    expect(JSON.stringify(Object.getOwnPropertyNames(api))).not.toContain("s3cr3t");
    // The bridge cannot be swapped or changed by the page.
    expect(Object.isFrozen(api)).toBe(true);
    expect(() => { (win as { __quorvia: unknown }).__quorvia = {}; }).toThrow();
  });

  it("delivers events to listeners until they stop listening, after asking the shell", async () => {
    const { api, sent } = load(() => "1null");
    const got: unknown[] = [];
    const stop = await api.listen("ping", (p) => got.push(p));
    api.__dispatch("ping", { n: 1 });
    api.__dispatch("other", { n: 2 });
    stop();
    api.__dispatch("ping", { n: 3 });
    expect(got).toEqual([{ n: 1 }]);
    await api.emit("hello");
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([
      ["plugin:event|listen", { event: "ping" }],
      ["plugin:event|emit", { event: "hello", payload: null }],
    ]);
  });
});
