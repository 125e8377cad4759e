// Recorded activity folded for display and analysis: rows clipped to a range, then grouped into
// dynamic runs, fifteen-minute buckets or whole items. Pure: no store, no clock, no state.
import type { ActivityRow, Entry } from "../native/types";

export type GroupMode = "dynamic" | "fixed15" | "item";

export interface ActivitySpan {
  from: number;
  to: number;
  seconds: number;
}

export interface ActivityGroup {
  key: string;
  app_key: string;
  app: string;
  label: string;
  url: string;
  started_at: number;
  ended_at: number;
  seconds: number;
  keys: number;
  clicks: number;
  rowIds: number[];
  spans: ActivitySpan[];
}

export interface ClippedPiece {
  row: ActivityRow;
  start: number;
  end: number;
  seconds: number;
  keys: number;
  clicks: number;
  label: string;
}

/** Pieces of the same application and label closer than this join one dynamic run. */
export const JOIN_GAP_SECONDS = 30;
/** Dynamic runs shorter than this are dropped. */
export const MIN_RUN_SECONDS = 10;
export const BUCKET_SECONDS = 900;

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The URL's host without one leading "www."; empty when there is no URL or it does not parse. */
export function hostOf(url: string | null | undefined): string {
  if (!url) return "";
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return "";
  }
  return host.startsWith("www.") ? host.slice(4) : host;
}

/** The title, else the address's host, else the application name. */
export function activityLabel(row: Pick<ActivityRow, "title" | "url" | "app">): string {
  if (row.title) return row.title;
  return hostOf(row.url) || row.app;
}

export function isLoginWindow(group: Pick<ActivityGroup, "app_key">): boolean {
  return group.app_key === "com.apple.loginwindow";
}

export function totalSeconds(groups: readonly ActivityGroup[]): number {
  return groups.reduce((sum, g) => sum + g.seconds, 0);
}

/** Every span of the group lies inside one timed entry; a running entry reaches without end. */
export function coveredByEntries(group: ActivityGroup, entries: readonly Entry[]): boolean {
  return group.spans.every((span) =>
    entries.some(
      (e) =>
        e.started_at !== null &&
        e.started_at !== undefined &&
        e.started_at <= span.from &&
        (e.ended_at === null || e.ended_at === undefined || e.ended_at >= span.to),
    ),
  );
}

export function clipActivity(rows: readonly ActivityRow[], from: number, to: number): ClippedPiece[] {
  const pieces: ClippedPiece[] = [];
  for (const row of rows) {
    const start = Math.max(row.started_at, from);
    const end = Math.min(row.ended_at, to);
    if (end <= start) continue;
    const full = row.ended_at - row.started_at;
    const share = full > 0 ? (end - start) / full : 1;
    pieces.push({
      row,
      start,
      end,
      seconds: end - start,
      keys: roundHalfUp(row.keys * share),
      clicks: roundHalfUp(row.clicks * share),
      label: activityLabel(row),
    });
  }
  return pieces.sort((a, b) => a.start - b.start || a.row.id - b.row.id);
}

export function groupDynamic(pieces: readonly ClippedPiece[]): ActivityGroup[] {
  const runs: ActivityGroup[] = [];
  for (const p of pieces) {
    const last = runs[runs.length - 1];
    if (last && last.app_key === p.row.app_key && last.label === p.label && p.start - last.ended_at < JOIN_GAP_SECONDS) {
      last.ended_at = Math.max(last.ended_at, p.end);
      last.seconds += p.seconds;
      last.keys += p.keys;
      last.clicks += p.clicks;
      last.rowIds.push(p.row.id);
      last.spans = [{ from: last.started_at, to: last.ended_at, seconds: last.seconds }];
      if (!last.url) last.url = p.row.url ?? "";
      continue;
    }
    runs.push({
      key: `d:${p.row.id}`,
      app_key: p.row.app_key,
      app: p.row.app,
      label: p.label,
      url: p.row.url ?? "",
      started_at: p.start,
      ended_at: p.end,
      seconds: p.seconds,
      keys: p.keys,
      clicks: p.clicks,
      rowIds: [p.row.id],
      spans: [{ from: p.start, to: p.end, seconds: p.seconds }],
    });
  }
  return runs.filter((r) => r.seconds >= MIN_RUN_SECONDS);
}

interface BucketApp {
  app: string;
  seconds: number;
  label: string;
  url: string;
  longest: number;
}

interface Bucket {
  start: number;
  seconds: number;
  keys: number;
  clicks: number;
  rowIds: number[];
  apps: Map<string, BucketApp>;
}

export function groupFixed15(pieces: readonly ClippedPiece[], from: number, to: number): ActivityGroup[] {
  const buckets = new Map<number, Bucket>();
  const bucketOf = (t: number) => from + Math.floor((t - from) / BUCKET_SECONDS) * BUCKET_SECONDS;
  for (const p of pieces) {
    for (let start = bucketOf(p.start); start < p.end; start += BUCKET_SECONDS) {
      const partSeconds = Math.min(p.end, start + BUCKET_SECONDS) - Math.max(p.start, start);
      if (partSeconds <= 0) continue;
      const share = partSeconds / p.seconds;
      let bucket = buckets.get(start);
      if (!bucket) {
        bucket = { start, seconds: 0, keys: 0, clicks: 0, rowIds: [], apps: new Map() };
        buckets.set(start, bucket);
      }
      bucket.seconds += partSeconds;
      bucket.keys += roundHalfUp(p.keys * share);
      bucket.clicks += roundHalfUp(p.clicks * share);
      if (!bucket.rowIds.includes(p.row.id)) bucket.rowIds.push(p.row.id);
      const app = bucket.apps.get(p.row.app_key);
      if (!app) {
        bucket.apps.set(p.row.app_key, {
          app: p.row.app,
          seconds: partSeconds,
          label: p.label,
          url: p.row.url ?? "",
          longest: partSeconds,
        });
      } else {
        app.seconds += partSeconds;
        if (partSeconds > app.longest) {
          app.longest = partSeconds;
          app.label = p.label;
          app.url = p.row.url ?? "";
        }
      }
    }
  }
  return [...buckets.values()]
    .sort((a, b) => a.start - b.start)
    .map((b) => {
      let leadKey = "";
      let lead: BucketApp | null = null;
      for (const [appKey, app] of b.apps) {
        if (!lead || app.seconds > lead.seconds) {
          lead = app;
          leadKey = appKey;
        }
      }
      const l = lead as BucketApp;
      const started = Math.max(b.start, from);
      const ended = Math.min(b.start + BUCKET_SECONDS, to);
      return {
        key: `f:${b.start}`,
        app_key: leadKey,
        app: l.app,
        label: l.label,
        url: l.url,
        started_at: started,
        ended_at: ended,
        seconds: b.seconds,
        keys: b.keys,
        clicks: b.clicks,
        rowIds: b.rowIds,
        spans: [{ from: started, to: ended, seconds: b.seconds }],
      };
    });
}

export function groupByItem(pieces: readonly ClippedPiece[]): ActivityGroup[] {
  const items = new Map<string, ActivityGroup>();
  for (const run of groupDynamic(pieces)) {
    const id = JSON.stringify([run.app_key, run.label]);
    const item = items.get(id);
    if (!item) {
      items.set(id, { ...run, key: `i:${run.key}`, rowIds: [...run.rowIds], spans: run.spans.map((s) => ({ ...s })) });
      continue;
    }
    item.started_at = Math.min(item.started_at, run.started_at);
    item.ended_at = Math.max(item.ended_at, run.ended_at);
    item.seconds += run.seconds;
    item.keys += run.keys;
    item.clicks += run.clicks;
    item.rowIds.push(...run.rowIds);
    item.spans.push(...run.spans.map((s) => ({ ...s })));
    if (!item.url) item.url = run.url;
  }
  return [...items.values()].sort((a, b) => b.seconds - a.seconds || a.started_at - b.started_at);
}

export function groupActivity(rows: readonly ActivityRow[], mode: string, from: number, to: number): ActivityGroup[] {
  const pieces = clipActivity(rows, from, to);
  if (mode === "fixed15") return groupFixed15(pieces, from, to);
  if (mode === "item") return groupByItem(pieces);
  return groupDynamic(pieces);
}
