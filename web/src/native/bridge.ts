// The one seam to the desktop shell. The shell injects `window.__quorvia`;
// tests swap in a fake with `setBridge`.

export type Unlisten = () => void;

export interface NativeBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  /** To the one window with that label. */
  emitTo?(label: string, event: string, payload?: unknown): Promise<void>;
  /** A close request for the calling window. */
  close?(): Promise<void>;
  /** The calling window's label. */
  label?: string;
}

declare global {
  interface Window {
    __quorvia?: NativeBridge;
  }
}

const MISSING = "The desktop shell is not available in this page.";

let override: NativeBridge | null = null;

export function setBridge(bridge: NativeBridge | null): void {
  override = bridge;
}

function current(): NativeBridge | null {
  if (override) return override;
  if (typeof window !== "undefined" && window.__quorvia) return window.__quorvia;
  return null;
}

/** Rejections carry plain text; anything else the shell throws is turned into its text form. */
function asText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  const b = current();
  if (!b) return Promise.reject(MISSING);
  let pending: Promise<unknown>;
  try {
    pending = b.invoke(cmd, args);
  } catch (e) {
    return Promise.reject(asText(e));
  }
  return Promise.resolve(pending).then(
    (v) => (v === undefined ? null : v) as T,
    (e) => Promise.reject(asText(e)),
  );
}

/** A stop function that can be called any number of times, also after the window began to close. */
function harmless(stop: Unlisten): Unlisten {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    try {
      stop();
    } catch {
      // A late or repeated unlisten is not a failure.
    }
  };
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const b = current();
  if (!b) return Promise.reject(MISSING);
  return b.listen(event, handler).then(harmless, (e) => Promise.reject(asText(e)));
}

export function emit(event: string, payload?: unknown): Promise<void> {
  const b = current();
  if (!b) return Promise.reject(MISSING);
  return Promise.resolve(b.emit(event, payload)).then(
    () => undefined,
    (e) => Promise.reject(asText(e)),
  );
}

/**
 * WebDriver's windows ("automation-N", made only under the program's test switch) cannot carry
 * the labels "main" and "entry"; their page address may name the WebDriver windows that stand in
 * for them (for example `entry=automation-2`).
 */
export function standIn(label: string, self: string | null, search: string): string {
  if (!self || !/^automation-\d+$/.test(self) || (label !== "main" && label !== "entry")) return label;
  const other = new URLSearchParams(search).get(label);
  return other && /^automation-\d+$/.test(other) ? other : label;
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  const b = current();
  if (!b?.emitTo) return Promise.reject(MISSING);
  const to = standIn(label, b.label ?? null, typeof location === "undefined" ? "" : location.search);
  return Promise.resolve(b.emitTo(to, event, payload)).then(
    () => undefined,
    (e) => Promise.reject(asText(e)),
  );
}

export function windowLabel(): string | null {
  return current()?.label ?? null;
}

export function closeCurrentWindow(): void {
  const b = current();
  if (b?.close) {
    void Promise.resolve(b.close()).catch(() => undefined);
    return;
  }
  window.close();
}
