// The update module: the check, the installer type, the auto-update setting, the restart and
// the download-progress fold. Every window has its own copy.
import { invoke } from "../native/bridge";
import { openUpdate, restartApp as restartAppCommand, settingGet, settingSet, updateMode } from "../native/commands";
import { subscribe } from "../native/events";

/** The update as the updater's check answers it; `rid` names it for the install. */
export interface Update {
  rid?: number;
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
  [k: string]: unknown;
}

export interface DownloadProgress {
  done: number;
  total: number | null;
}

export type UpdateStep = "ready" | "installing" | "installed";
export type InstallerType = "prompted" | "unattended" | "none";

export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished"; data?: unknown };

export const updateCheckInterval = 86_400_000;

/** One check that tells a failed check from "nothing found". */
export type CheckOutcome = { update: Update | null; error: string | null };

export async function checkForUpdateOutcome(): Promise<CheckOutcome> {
  try {
    const update = await invoke<Update | null>("plugin:updater|check");
    return { update: update ?? null, error: null };
  } catch (e) {
    return { update: null, error: String(e) };
  }
}

/** The quiet check: a failure is a warning on the console and counts as no update. */
export async function checkForUpdate(): Promise<Update | null> {
  const { update, error } = await checkForUpdateOutcome();
  if (error !== null) console.warn("desktop update check failed", error);
  return update;
}

export async function readUpdateMode(): Promise<InstallerType> {
  try {
    return await updateMode();
  } catch (e) {
    console.warn("desktop update mode unreadable", e);
    return "prompted";
  }
}

export async function readAutoUpdate(): Promise<boolean> {
  try {
    return (await settingGet("auto_update")) === "1";
  } catch (e) {
    console.warn("desktop auto-update setting unreadable", e);
    return false;
  }
}

export const writeAutoUpdate = (on: boolean) => settingSet("auto_update", on ? "1" : "0");

/** Does not come back when the restart works. */
export const restartApp = () => restartAppCommand();

export function foldDownloadProgress(progress: DownloadProgress | null, e: DownloadEvent): DownloadProgress {
  if (e.event === "Started") {
    const length = e.data?.contentLength;
    return { done: 0, total: typeof length === "number" ? length : null };
  }
  if (e.event === "Progress") {
    return { done: (progress?.done ?? 0) + (e.data?.chunkLength ?? 0), total: progress?.total ?? null };
  }
  return progress ?? { done: 0, total: null };
}

/** The update's download-and-install, each progress event folded into `onProgress`. */
export async function installWithProgress(update: Update, onProgress: (p: DownloadProgress) => void): Promise<void> {
  let progress: DownloadProgress | null = null;
  let ready!: () => void;
  const listening = new Promise<void>((resolve) => (ready = resolve));
  const stop = subscribe<DownloadEvent & { rid?: number }>(
    "updater:progress",
    (e) => {
      if (e.rid !== undefined && update.rid !== undefined && e.rid !== update.rid) return;
      progress = foldDownloadProgress(progress, e);
      onProgress(progress);
    },
    ready,
  );
  try {
    await listening;
    await invoke<null>("plugin:updater|download_and_install", { rid: update.rid });
  } finally {
    stop();
  }
}

/** The whole percentage of a download, at most 100, or null without a size. */
export function downloadPercent(p: DownloadProgress | null): number | null {
  if (!p || p.total === null || p.total === 0) return null;
  return Math.min(100, Math.round((p.done / p.total) * 100));
}

/**
 * The main window's checks: one now and one every `updateCheckInterval` while it lives; a found
 * update opens the update window. Returns the stop function.
 */
export function watchForUpdates(): () => void {
  let active = true;
  const run = () =>
    checkForUpdate().then((u) => {
      if (active && u) openUpdate().catch(() => {});
    });
  run();
  const timer = setInterval(run, updateCheckInterval);
  return () => {
    active = false;
    clearInterval(timer);
  };
}
