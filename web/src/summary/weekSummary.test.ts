import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../native/bridge";
import type { ActivityRow, TrackerRule } from "../native/types";
import { FakeNative } from "../testing/fakeNative";
import { dayRange, weekDays } from "../time/days";
import {
  buildWeekSummary,
  escapeHtml,
  generateWeekSummary,
  renderWeekSummary,
  shortDate,
  summaryHours,
  tokenSheet,
  weekSummaryLink,
  type SummaryLine,
} from "./weekSummary";

afterEach(() => setBridge(null));

const days = weekDays("2026-12-16"); // Monday 14 Dec to Sunday 20 Dec
let nextId = 1;
/** One row starting `offset` seconds after the day's midnight. */
function row(day: string, offset: number, seconds: number, app_key: string, app: string, title: string, url = ""): ActivityRow {
  const start = dayRange(day)[0] + offset;
  return { id: nextId++, app_key, app, title, url, keys: 0, clicks: 0, started_at: start, ended_at: start + seconds };
}
const rule = (over: Partial<TrackerRule>): TrackerRule => ({
  id: "r1", term: "invoice", match_mode: "phrase", project_id: "p1", activity_id: "a1", description: "",
  enabled: 1, position: 0, ...over,
});

// Hostile window titles: quotes, angle brackets and a javascript: address.
const HOSTILE = `"><script>alert('x')</script>`;
const JS = `javascript:alert(document.cookie)`;
function fixture() {
  const byDay: ActivityRow[][] = days.map(() => []);
  byDay[0].push(row(days[0], 3600, 1800, "firefox", "Firefox", "Invoice 42 — Billing", "https://billing.example/inv/42"));
  byDay[0].push(row(days[0], 7200, 900, "code", "Code", HOSTILE));
  byDay[2].push(row(days[2], 3600, 2700, "code", "Code", `Tom & Jerry's "notes" <draft>`));
  byDay[2].push(row(days[2], 9000, 600, "firefox", "Firefox", JS, JS));
  byDay[4].push(row(days[4], 3600, 1200, "com.apple.loginwindow", "loginwindow", "Locked"));
  return byDay;
}
const rules = [rule({})];
const projects = [{ id: "p1", label: `Acme <Billing>`, sub: `Acme & "Co"` }];

describe("week summary", () => {
  it("matches the golden page for hostile titles", async () => {
    const summary = buildWeekSummary(fixture(), days, rules, projects);
    const page = renderWeekSummary(summary, "/* token sheet */\n", { theme: "dark", generatedAt: `12/21/2026, <9:00> "AM"` });
    await expect(page).toMatchFileSnapshot("./golden/week-summary.html");
  });

  it("escapes every value and double-quotes every attribute, so the page reads back exactly", () => {
    const summary = buildWeekSummary(fixture(), days, rules, projects);
    const page = renderWeekSummary(summary, "", {});
    expect(page).not.toContain("<script>alert");
    expect(page).not.toMatch(/=\s*'/);
    // Every attribute value is double-quoted.
    for (const m of page.matchAll(/<[a-z]+(\s[^>]*)>/g)) {
      const bare = m[1].replace(/"[^"]*"/g, '""');
      for (const a of bare.matchAll(/\s([a-z-]+)(=?)("?)/g)) expect(`${a[1]}${a[2]}${a[3]}`).toBe(`${a[1]}="`);
    }
    const doc = new DOMParser().parseFromString(page, "text/html");
    expect(doc.querySelectorAll("script").length).toBe(1);
    const code = summary.lines.find((l) => l.key === "app:code") as SummaryLine;
    const button = doc.querySelectorAll("button.cp")[1] as HTMLElement;
    expect(button.dataset.notes).toBe(`Tom & Jerry's "notes" <draft>, ${HOSTILE}`);
    expect(button.dataset.hours).toBe("1.00");
    const links = [...doc.querySelectorAll("a.add")].map((a) => a.getAttribute("href"));
    expect(links).toContain(weekSummaryLink(days[2], 2700, code));
    for (const href of links) expect(href?.startsWith("quorvia-time://entry?day=")).toBe(true);
    // The login window is never listed; the javascript: title stays text.
    expect(doc.body.textContent).not.toContain("Locked");
    expect([...doc.querySelectorAll("li")].map((li) => li.textContent)).toContain(`0.17${JS}`);
    expect(doc.querySelector(".nm")?.textContent).toBe("Acme <Billing>");
    expect(doc.querySelector(".cl")?.textContent).toBe(`Acme & "Co"`);
  });

  it("copy buttons say Copied, or name the keys to press when the clipboard is out of reach", async () => {
    const page = renderWeekSummary(buildWeekSummary(fixture(), days, rules, projects), "", {});
    const press = (clipboard: unknown) => {
      const doc = new DOMParser().parseFromString(page, "text/html");
      new Function("document", "navigator", doc.querySelector("script")!.textContent!)(doc, { clipboard });
      const button = doc.querySelector("button.cp") as HTMLElement;
      button.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      return button;
    };
    const refused = press(undefined);
    expect(refused.textContent).toBe("Press Ctrl+C");
    expect(refused.classList.contains("ok")).toBe(false);
    const written: string[] = [];
    const copied = press({ writeText: (t: string) => (written.push(t), Promise.resolve()) });
    await Promise.resolve();
    expect(written).toEqual([`${copied.dataset.hours}h — ${copied.dataset.notes}`]);
    expect(copied.textContent).toBe("Copied");
  });

  it("links carry the day's seconds and the line's notes; only matched lines name a project", () => {
    const summary = buildWeekSummary(fixture(), days, [rule({ activity_id: null })], projects);
    const [matched, ...rest] = summary.lines;
    expect(matched.key).toBe("p:p1");
    expect(weekSummaryLink(days[0], 1800.4, matched)).toBe(
      `quorvia-time://entry?day=${days[0]}&seconds=1800&notes=Invoice%2042%20%E2%80%94%20Billing&project=p1`,
    );
    const firefox = rest.find((l) => l.key === "app:firefox") as SummaryLine;
    expect(weekSummaryLink(days[2], 600, firefox)).toBe(
      `quorvia-time://entry?day=${days[2]}&seconds=600&notes=${encodeURIComponent(JS)}`,
    );
    expect(escapeHtml(`a&<>"'`)).toBe("a&amp;&lt;&gt;&quot;&#39;");
    expect([shortDate("2026-01-05"), summaryHours(5400), summaryHours(-36)]).toEqual(["5 Jan", "1.50", "-0.01"]);
  });

  it("an empty week, cut details and the year of the first day", () => {
    const week = weekDays("2026-12-30"); // 28 Dec 2026 – 3 Jan 2027
    const empty = renderWeekSummary(buildWeekSummary(week.map(() => []), week, [], []), "", {});
    expect(empty).toContain("Nothing was recorded this week.");
    expect(empty).toContain("28 Dec – 3 Jan 2026 · 0.00 hours recorded");
    expect(empty.match(/class="n z">—/g)?.length).toBe(7);
    expect(empty).not.toContain('class="note"');
    expect(empty).not.toContain("data-theme");

    const counts = [[25, "top 20 of 25 windows"], [20, "20 windows"], [1, "1 window"]] as const;
    for (const [n, label] of counts) {
      const rows = Array.from({ length: n }, (_, i) => row(week[0], i * 120, 60 + i, "term", "Terminal", `shell ${i}`));
      const summary = buildWeekSummary([rows, [], [], [], [], [], []], week, [], []);
      expect(summary.lines[0].detail.length).toBe(Math.min(n, 20));
      expect(summary.lines[0].detailCount).toBe(n);
      expect(renderWeekSummary(summary, "", {})).toContain(`<summary>${label}</summary>`);
    }
  });

  it("the token sheet opens the style sheet's token layer", () => {
    expect(tokenSheet.startsWith("/* Tokens.")).toBe(true);
    for (const part of ["color-scheme: light dark", "light-dark(", ':root[data-theme="dark"]', "--font", "--shadow"])
      expect(tokenSheet).toContain(part);
    expect(tokenSheet).not.toContain("/* Motion */");
  });

  it("generates the anchor's week and hands it to write_week_summary", async () => {
    const native = new FakeNative().install();
    const byDay = fixture();
    native.on("activity_for_range", ({ from }) => byDay[days.findIndex((d) => dayRange(d)[0] === from)] ?? []);
    native.on("tracker_rules", () => rules);
    native.fail("cache_get", "The local store is unavailable.");
    native.on("write_week_summary", () => null);
    document.documentElement.setAttribute("data-theme", "dark");
    await generateWeekSummary("2026-12-19");
    document.documentElement.removeAttribute("data-theme");
    expect(native.count("activity_for_range")).toBe(7);
    const html = native.calls.find((c) => c.cmd === "write_week_summary")?.args.html as string;
    expect(html).toContain('<html lang="en" data-theme="dark">');
    // Without the projects, the rule's term names the line.
    expect(html).toContain('<div class="nm">invoice</div>');
    expect(html).toContain(tokenSheet);
    native.fail("activity_for_range", "The local store is unavailable.");
    await expect(generateWeekSummary("2026-12-19")).rejects.toBe("The local store is unavailable.");
  });
});
