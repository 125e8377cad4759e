// The settings screen's side of the update check. The check used here tells a failed check from
// "nothing found", which the quiet check of the timer window does not need to.
import { invoke } from "../native/bridge";

export interface Update {
  version: string;
  [k: string]: unknown;
}

export type CheckOutcome = { update: Update | null; error: string | null };

export interface DownloadProgress {
  done: number;
  total: number | null;
}

export type UpdateStep = "ready" | "installing" | "installed";

/** One check: the update found, or none, or the failure's text. */
export async function checkForUpdateOutcome(): Promise<CheckOutcome> {
  try {
    const update = await invoke<Update | null>("plugin:updater|check");
    return { update: update ?? null, error: null };
  } catch (e) {
    return { update: null, error: String(e) };
  }
}

export async function readAutoUpdate(): Promise<boolean> {
  try {
    return (await invoke<string | null>("setting_get", { key: "auto_update" })) === "1";
  } catch (e) {
    console.warn("desktop auto-update setting unreadable", e);
    return false;
  }
}

export const writeAutoUpdate = (on: boolean) => invoke<null>("setting_set", { key: "auto_update", value: on ? "1" : "0" });

export async function installUpdate(_update: Update, _progress: (p: DownloadProgress) => void): Promise<void> {
  throw "Updates cannot be installed from this build.";
}
