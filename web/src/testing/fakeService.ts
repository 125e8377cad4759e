// Starts the fake service as a child process on a free local port.
import { spawn, type ChildProcess } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const serverScript = path.resolve(here, "../../../tests/fake-service/server.mjs");

export interface FakeService {
  origin: string;
  /** An access token the service accepts, as if somebody had signed in. */
  grant(): Promise<string>;
  stop(): Promise<void>;
  script<T = unknown>(method: string, what: string, body?: unknown): Promise<T>;
}

export async function startFakeService(): Promise<FakeService> {
  const child: ChildProcess = spawn(process.execPath, [serverScript, "--port", "0"], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise<number>((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error("the fake service did not start")), 10_000);
    child.stdout!.on("data", (chunk: Buffer) => {
      seen += chunk.toString("utf8");
      const m = /listening (\d+)/.exec(seen);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.on("exit", (code) => reject(new Error(`the fake service exited with ${code}`)));
  });
  child.stdout!.resume();
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", () => resolve());
        child.stdin?.end();
        child.kill();
      }),
    async grant() {
      const res = await fetch(`${origin}/__grant`, { method: "POST" });
      if (!res.ok) throw new Error(`granting a session failed: ${res.status}`);
      return ((await res.json()) as { access_token: string }).access_token;
    },
    async script<T>(method: string, what: string, body?: unknown) {
      const res = await fetch(`${origin}/__time/${what}`, {
        method,
        headers: body === undefined ? {} : { "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`scripting call ${what} failed: ${res.status}`);
      return (await res.json()) as T;
    },
  };
}
