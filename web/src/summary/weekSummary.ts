// The week summary page: recorded activity of one week, by the project a rule assigns it to and
// otherwise by application, written as a self-contained HTML file that the program opens in the
// default browser. Every value that reaches the page is escaped, attribute values included, and
// every attribute value is double-quoted.
import { groupActivity, isLoginWindow } from "../activity/group";
import { activityForRange, trackerRules, writeWeekSummary } from "../native/commands";
import type { ActivityRow, CacheRow, TrackerRule } from "../native/types";
import { allProjects } from "../sync/picker";
import { firstMatchingRule } from "../timer/rules";
import { dayLetters, dayRange, weekDays } from "../time/days";
import styles from "../ui/styles.css?raw";

export interface SummaryDetail {
  label: string;
  seconds: number;
}

export interface SummaryLine {
  key: string;
  title: string;
  client: string;
  matched: boolean;
  projectId?: string;
  activityId: string | null;
  days: Record<string, number>;
  seconds: number;
  detail: SummaryDetail[];
  detailCount: number;
}

export interface WeekSummary {
  days: string[];
  dayTotals: Record<string, number>;
  lines: SummaryLine[];
  seconds: number;
  unmatchedSeconds: number;
}

/** The token layer that opens the web interface's style sheet, comments included. */
export const tokenSheet: string = (() => {
  const start = styles.indexOf("/* Tokens.");
  const end = styles.indexOf("/* Motion */");
  return styles.slice(start < 0 ? 0 : start, end < 0 ? undefined : end).trimEnd() + "\n";
})();

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const MAX_DETAIL = 20;

export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

export function summaryHours(seconds: number): string {
  return (seconds / 3600).toFixed(2);
}

export function shortDate(day: string): string {
  const [, m, d] = day.split("-").map(Number);
  return `${d} ${MONTHS[m - 1]}`;
}

export function summaryNotes(line: SummaryLine): string {
  return line.detail
    .slice(0, 6)
    .map((d) => d.label)
    .join(", ");
}

export function weekSummaryLink(day: string, seconds: number, line: SummaryLine): string {
  const params = [`day=${encodeURIComponent(day)}`, `seconds=${encodeURIComponent(String(Math.round(seconds)))}`];
  params.push(`notes=${encodeURIComponent(summaryNotes(line))}`);
  if (line.matched && line.projectId) params.push(`project=${encodeURIComponent(line.projectId)}`);
  if (line.matched && line.activityId) params.push(`activity=${encodeURIComponent(line.activityId)}`);
  return `quorvia-time://entry?${params.join("&")}`;
}

export function buildWeekSummary(
  rowsByDay: readonly (readonly ActivityRow[])[],
  days: readonly string[],
  rules: readonly TrackerRule[],
  projects: readonly CacheRow[],
): WeekSummary {
  const summary: WeekSummary = { days: [...days], dayTotals: {}, lines: [], seconds: 0, unmatchedSeconds: 0 };
  const byKey = new Map<string, SummaryLine>();
  days.forEach((day, i) => {
    summary.dayTotals[day] = 0;
    const [from, to] = dayRange(day);
    for (const item of groupActivity(rowsByDay[i] ?? [], "item", from, to)) {
      if (isLoginWindow(item)) continue;
      const rule = firstMatchingRule(rules, { app: item.app, title: item.label, url: item.url });
      const key = rule ? `p:${rule.project_id}` : `app:${item.app_key}`;
      let line = byKey.get(key);
      if (!line) {
        if (rule) {
          const project = projects.find((p) => p.id === rule.project_id);
          line = {
            key,
            title: project ? project.label : rule.description ? rule.description : rule.term,
            client: project?.sub ?? "",
            matched: true,
            projectId: rule.project_id,
            activityId: rule.activity_id ?? null,
            days: {},
            seconds: 0,
            detail: [],
            detailCount: 0,
          };
        } else {
          line = { key, title: item.app, client: "", matched: false, activityId: null, days: {}, seconds: 0, detail: [], detailCount: 0 };
        }
        byKey.set(key, line);
        summary.lines.push(line);
      }
      line.days[day] = (line.days[day] ?? 0) + item.seconds;
      line.seconds += item.seconds;
      summary.dayTotals[day] += item.seconds;
      summary.seconds += item.seconds;
      if (!rule) summary.unmatchedSeconds += item.seconds;
      const same = line.detail.find((d) => d.label === item.label);
      if (same) same.seconds += item.seconds;
      else {
        line.detail.push({ label: item.label, seconds: item.seconds });
        line.detailCount += 1;
      }
    }
  });
  for (const line of summary.lines) {
    // Array.prototype.sort is stable: equal seconds keep their first-seen order.
    line.detail = [...line.detail].sort((a, b) => b.seconds - a.seconds).slice(0, MAX_DETAIL);
  }
  summary.lines = [...summary.lines].sort((a, b) => Number(b.matched) - Number(a.matched) || b.seconds - a.seconds);
  return summary;
}

const attr = (name: string, value: string) => ` ${name}="${escapeHtml(value)}"`;

export function renderSummaryLine(line: SummaryLine, days: readonly string[]): string {
  const hours = summaryHours(line.seconds);
  const notes = summaryNotes(line);
  const cells = days
    .map((day) => {
      const s = line.days[day];
      if (!s) return `<td${attr("class", "n z")}>—</td>`;
      return (
        `<td${attr("class", "n")}><a${attr("class", "add")}${attr("href", weekSummaryLink(day, s, line))}` +
        `${attr("title", "Add a time entry for this day")}>${summaryHours(s)}</a></td>`
      );
    })
    .join("");
  const name =
    `<div${attr("class", "nm")}>${escapeHtml(line.title)}` +
    (line.matched ? "" : `<span${attr("class", "tag")}>no rule</span>`) +
    `</div>` +
    (line.client ? `<div${attr("class", "cl")}>${escapeHtml(line.client)}</div>` : "");
  const main =
    `<tr${line.matched ? "" : attr("class", "unmatched")}>` +
    `<td${attr("class", "ttl")}>${name}</td>${cells}` +
    `<td${attr("class", "n tot")}>${hours}</td>` +
    `<td${attr("class", "act")}><button${attr("class", "cp")}${attr("type", "button")}${attr("data-notes", notes)}` +
    `${attr("data-hours", hours)}>Copy</button></td></tr>`;
  const kept = line.detail.length;
  const label =
    kept < line.detailCount
      ? `top ${kept} of ${line.detailCount} windows`
      : `${line.detailCount} window${line.detailCount === 1 ? "" : "s"}`;
  const items = line.detail
    .map((d) => `<li><b>${summaryHours(d.seconds)}</b>${escapeHtml(d.label)}</li>`)
    .join("");
  const det =
    `<tr${attr("class", line.matched ? "det" : "det unmatched")}><td${attr("colspan", String(days.length + 3))}>` +
    `<details><summary>${label}</summary><ul>${items}</ul></details></td></tr>`;
  return `${main}\n${det}`;
}

const PAGE_RULES = `
*, *::before, *::after { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg); font-family: var(--font); font-size: var(--text-sm); line-height: 1.5; -webkit-font-smoothing: antialiased; -moz-osx-font-smoothing: grayscale; }
.wrap { max-width: 1100px; margin: 0 auto; padding: 32px 20px 72px; }
h1 { margin: 0; font-size: var(--text-2xl); color: var(--title); letter-spacing: -0.02em; }
.sub { margin: 4px 0 24px; color: var(--fg-muted); font-size: var(--text-xs); }
.card { background: var(--bg-raised); border-radius: var(--radius); box-shadow: var(--shadow); overflow: hidden; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; min-width: 720px; font-size: var(--text-xs); }
th, td { padding: 8px 12px; text-align: right; white-space: nowrap; }
th:first-child, td:first-child { text-align: left; white-space: normal; min-width: 220px; }
thead th { background: var(--bg-sunk); color: var(--fg-subtle); font-weight: 600; text-transform: uppercase; letter-spacing: 0.06em; border-bottom: 1px solid var(--border); }
.dl, .dd { display: block; }
.dd { font-size: 12px; font-weight: normal; text-transform: none; letter-spacing: normal; color: var(--fg-muted); }
tbody tr:not(.det) td { border-top: 1px solid var(--border); }
.n { font-family: var(--mono); font-variant-numeric: tabular-nums; }
.z { color: var(--fg-muted); opacity: 0.5; }
.tot { color: var(--title); font-weight: 600; }
.cl { color: var(--fg-muted); font-size: 12px; }
.tag { display: inline-block; margin-left: 8px; padding: 1px 6px; border-radius: 4px; font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.04em; color: var(--warn); border: 1px solid var(--warn); }
tr.unmatched .nm { color: var(--fg-muted); }
.det td { border-top: none; padding: 0 12px 8px; }
summary { cursor: pointer; color: var(--fg-muted); font-family: var(--mono); font-size: 12px; }
.det ul { list-style: none; margin: 4px 0 0; padding: 0; }
.det li { display: flex; gap: 12px; font-family: var(--mono); font-size: 12px; color: var(--fg-muted); }
.det li b { min-width: 52px; text-align: right; font-weight: 500; color: var(--fg); }
tfoot td { border-top: 2px solid var(--border-strong); font-weight: 600; color: var(--title); background: var(--bg-sunk); }
a.add { color: inherit; text-decoration: none; border-bottom: 1px dashed var(--border-strong); padding-bottom: 1px; }
a.add:hover { color: var(--accent); }
.cp { height: 26px; font: inherit; font-size: 12px; padding: 0 10px; border-radius: 6px; background: var(--btn-fill); border: 1px solid transparent; color: var(--fg); cursor: pointer; }
.cp:hover { background: var(--btn-fill-hover); }
.cp.ok { color: var(--success); }
.empty { text-align: left; color: var(--fg-muted); padding: 28px 12px; }
.note { color: var(--fg-muted); font-size: var(--text-xs); margin-top: 18px; max-width: 70ch; }
.note b { color: var(--fg); }
footer { color: var(--fg-muted); font-size: 12px; margin-top: 28px; max-width: 74ch; }
@media (prefers-reduced-motion: reduce) { * { transition: none !important; } }
`;

const COPY_SCRIPT = `
document.addEventListener("click", function (event) {
  var button = event.target && event.target.closest ? event.target.closest(".cp") : null;
  if (!button) return;
  var text = button.getAttribute("data-hours") + "h — " + button.getAttribute("data-notes");
  var done = function (ok) {
    button.textContent = ok ? "Copied" : "Press Ctrl+C";
    button.classList.toggle("ok", ok);
    setTimeout(function () { button.textContent = "Copy"; button.classList.remove("ok"); }, 1600);
  };
  if (navigator.clipboard && navigator.clipboard.writeText) {
    navigator.clipboard.writeText(text).then(function () { done(true); }, function () { done(false); });
  } else {
    done(false);
  }
});
`;

export function renderWeekSummary(
  summary: WeekSummary,
  sheet: string,
  options: { theme?: "light" | "dark" | null; generatedAt?: string } = {},
): string {
  const { days } = summary;
  const first = days[0];
  const last = days[days.length - 1];
  const theme = options.theme === "light" || options.theme === "dark" ? attr("data-theme", options.theme) : "";
  const generated = options.generatedAt ? ` · generated ${escapeHtml(options.generatedAt)}` : "";
  const letters = dayLetters();
  const head =
    `<tr><th>What</th>` +
    days
      .map((d, i) => `<th><span${attr("class", "dl")}>${letters[i]}</span><span${attr("class", "dd")}>${shortDate(d)}</span></th>`)
      .join("") +
    `<th>Total</th><th></th></tr>`;
  const body = summary.lines.length
    ? summary.lines.map((l) => renderSummaryLine(l, days)).join("\n")
    : `<tr><td${attr("class", "empty")}${attr("colspan", String(days.length + 3))}>Nothing was recorded this week. Activity recording only keeps 30 days, so an older week may have aged out.</td></tr>`;
  const foot =
    `<tr><td>Recorded</td>` +
    days
      .map((d) => {
        const s = summary.dayTotals[d] ?? 0;
        return s === 0 ? `<td${attr("class", "n z")}>—</td>` : `<td${attr("class", "n")}>${summaryHours(s)}</td>`;
      })
      .join("") +
    `<td${attr("class", "n")}>${summaryHours(summary.seconds)}</td><td></td></tr>`;
  const note = summary.unmatchedSeconds
    ? `<p${attr("class", "note")}><b>${summaryHours(summary.unmatchedSeconds)}h</b> of this week matched no autotracker rule, so it is listed by the window that was in front rather than by project. Adding a rule in <b>Settings → Tracking</b> names it here next time.</p>\n`
    : "";
  return `<!doctype html>
<html${attr("lang", "en")}${theme}>
<head>
<meta${attr("charset", "utf-8")}>
<meta${attr("name", "viewport")}${attr("content", "width=device-width, initial-scale=1")}>
<title>Week of ${shortDate(first)} — Activity</title>
<style>
${sheet}${PAGE_RULES}</style>
</head>
<body>
<div${attr("class", "wrap")}>
<h1>Week of ${shortDate(first)}</h1>
<p${attr("class", "sub")}>${shortDate(first)} – ${shortDate(last)} ${first.slice(0, 4)} · ${summaryHours(summary.seconds)} hours recorded${generated}</p>
<div${attr("class", "card")}><div${attr("class", "scroll")}><table>
<thead>${head}</thead>
<tbody>
${body}
</tbody>
<tfoot>${foot}</tfoot>
</table></div></div>
${note}<footer>
<p><b>Click any figure in a day column to add a time entry for it.</b> The app opens its usual form with that day, those hours and the windows behind them already filled in — you still choose whether to save it. Nothing on this page can create an entry on its own.</p>
<p>Built from activity recorded on this computer. It was never uploaded — this page was written to a local file and opened in your browser, and nothing on it has been sent anywhere.</p>
<p><b>Recorded time is not billable time.</b> A call, a meeting or a conversation away from the keyboard records as nothing, and the app itself and your lock screen are excluded.</p>
</footer>
<script>${COPY_SCRIPT}</script>
</div>
</body>
</html>
`;
}

/** Builds the page of the anchor day's week and hands it to the native side, which opens it. */
export async function generateWeekSummary(anchor: string): Promise<void> {
  const days = weekDays(anchor);
  const rowsByDay = await Promise.all(days.map((d) => activityForRange(...dayRange(d))));
  const [rules, projects] = await Promise.all([
    trackerRules().catch(() => [] as TrackerRule[]),
    allProjects().catch(() => [] as CacheRow[]),
  ]);
  const summary = buildWeekSummary(rowsByDay, days, rules, projects);
  const pinned = document.documentElement.getAttribute("data-theme");
  const theme = pinned === "light" || pinned === "dark" ? pinned : null;
  const generatedAt = new Date().toLocaleString();
  await writeWeekSummary(renderWeekSummary(summary, tokenSheet, { theme, generatedAt }));
}
