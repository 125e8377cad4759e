import {
  activityBlockApp,
  activityClearAll,
  activityRequestPermission,
  bridgeBrowsers,
  bridgeConnect,
  bridgeDisconnect,
  bridgeOpenInstall,
  shotRequestPermission,
  shotsClearAll,
  trackerRuleDelete,
} from "../../native/commands";
import { readSuggestIgnored, writeSuggestIgnored } from "../../native/settings";
import type { BrowserInfo, TrackerRule } from "../../native/types";
import { formatHours } from "../../time/days";
import { writeSetting } from "../model";
import { Check, CheckRow, Divider, Note, NumberField, SettingRow } from "../parts";
import { graceInput, graceMinutesShown, shotMinutesInput, trackerMinInput } from "../values";
import {
  APP_FILTERS,
  browserStatus,
  loadApps,
  loadRuleList,
  SECTIONS,
  visibleApps,
  type Pending,
  type TrackingPatch,
  type TrackingValues,
} from "./model";

const ignore = () => undefined;
const flag = (key: string, on: boolean) => writeSetting(key, on ? "1" : "0");

export interface TrackingProps {
  t: TrackingValues;
  patch: TrackingPatch;
  accountParallel: boolean;
  multipleTimers: boolean;
  pending: Pending;
  setPending: (p: Pending) => void;
  openActivity: () => void;
  newRule: () => void;
  editRule: (rule: TrackerRule) => void;
}

export function TrackingTab(props: TrackingProps) {
  const { t, patch } = props;
  if (!t.support) return <div class="set-form" />;
  return (
    <div class="set-form">
      <div class="trk-chips trk-groups set-span" role="tablist" aria-label="Tracking settings">
        {SECTIONS.map((s) => (
          <button
            key={s.id}
            type="button"
            role="tab"
            aria-selected={t.section === s.id}
            class={`trk-chip${t.section === s.id ? " trk-chip--on" : ""}`}
            onClick={() => patch({ section: s.id })}
          >
            {s.label}
          </button>
        ))}
      </div>
      {t.section === "recording" && <Recording {...props} />}
      {t.section === "autotracker" && <Autotracker {...props} />}
      {t.section === "privacy" && <Privacy {...props} />}
      {t.section === "browsers" && <Browsers {...props} />}
    </div>
  );
}

function Head({ first, children }: { first?: boolean; children: string }) {
  return <h3 class={`trk-head set-span${first ? " trk-head--first" : ""}`}>{children}</h3>;
}

function Recording({ t, patch, openActivity }: TrackingProps) {
  const support = t.support!;
  return (
    <>
      <CheckRow
        label="Enable activity recording"
        checked={t.recording}
        onChange={(on) => {
          patch({ recording: on });
          flag("activity_enabled", on);
        }}
        note="Shows your recorded activity so you can review it and log time."
      >
        {t.recording && (
          <button type="button" class="trk-link" onClick={openActivity}>
            Review your activity
          </button>
        )}
      </CheckRow>
      <SettingRow label="Recording detail" htmlFor="act-detail">
        <select
          id="act-detail"
          class="fld"
          value={t.detail}
          disabled={!support.titles}
          onChange={(e) => {
            const detail = (e.currentTarget as HTMLSelectElement).value as TrackingValues["detail"];
            patch({ detail });
            writeSetting("activity_detail", detail);
            if (detail === "titles") activityRequestPermission().catch(ignore);
          }}
        >
          <option value="apps">Apps only</option>
          <option value="titles">Apps and window titles</option>
        </select>
        <Note>
          Apps only needs no permission at all, and records nothing but which application was in front.{" "}
          {support.titles
            ? "Window titles need no permission here, and are what the autotracker’s rules can match on."
            : "This desktop shows no window titles, which are what the autotracker’s rules can match on."}
        </Note>
      </SettingRow>
      <SettingRow label="Group activities by" htmlFor="act-group">
        <select
          id="act-group"
          class="fld"
          value={t.group}
          onChange={(e) => {
            const group = (e.currentTarget as HTMLSelectElement).value as TrackingValues["group"];
            patch({ group });
            writeSetting("activity_group", group);
          }}
        >
          <option value="dynamic">Dynamic grouping</option>
          <option value="fixed15">15-minute intervals</option>
          <option value="item">Same item, whole day</option>
        </select>
      </SettingRow>
      <CheckRow
        label="Auto-assign tasks"
        checked={t.assign}
        onChange={(on) => {
          patch({ assign: on });
          flag("activity_assign", on);
        }}
        note="Pre-fill the entry editor with whatever you logged this app as last time."
      />
      {support.input && (
        <CheckRow
          label="Count keystrokes and clicks"
          checked={t.input}
          onChange={(on) => {
            patch({ input: on });
            flag("activity_input", on);
          }}
          note="Counts only — how many, never which keys."
        />
      )}
      {t.shotSupported && (
        <>
          <Divider />
          <Head>Screenshots</Head>
          <CheckRow
            label="Take screenshots"
            checked={t.shots}
            onChange={(on) => {
              patch({ shots: on });
              flag("activity_shots", on);
              if (on) shotRequestPermission().catch(ignore);
            }}
            note="Kept on this computer for 7 days, then deleted."
          />
          <SettingRow label="Take one every" htmlFor="shot-mins">
            <NumberField
              id="shot-mins"
              min={1}
              max={240}
              unit="minutes"
              value={t.shotMinutes}
              disabled={!t.shots}
              onInput={(text) => {
                const minutes = shotMinutesInput(text);
                patch({ shotMinutes: minutes });
                writeSetting("activity_shot_minutes", String(minutes));
                return minutes;
              }}
            />
          </SettingRow>
        </>
      )}
    </>
  );
}

function parallelNote(account: boolean, machine: boolean): string {
  if (account && machine) return "Starting a second timer by hand keeps the first going instead of stopping it.";
  if (account)
    return "Your account allows more than one timer at once, but this machine is set to one at a time — turn on “Allow more than one timer at a time” under General first.";
  return "Your account does not allow more than one timer at once, so this cannot be switched on — and starting a second timer by hand stops the first. An admin turns it on in Quorvia under Time → Settings → General, “Let people run more than one timer at once”. It reaches this app within about fifteen minutes, or straight away from the tray menu’s “Refresh projects and activities”.";
}

function Autotracker({ t, patch, accountParallel, multipleTimers, newRule, editRule }: TrackingProps) {
  const both = accountParallel && multipleTimers;
  const projectName = (id: string) => t.projects.find((p) => p.id === id)?.label ?? id;
  return (
    <>
      <CheckRow
        label="Enable autotracker"
        checked={t.trackerOn}
        onChange={(on) => {
          patch({ trackerOn: on });
          flag("tracker_enabled", on);
        }}
        note="Start tracking time automatically when you’re working in specific apps."
      />
      <SettingRow label="Tracking rules">
        <div>
          <button type="button" class="btn" onClick={newRule}>
            + Add tracking rule
          </button>
        </div>
      </SettingRow>
      <div class="set-span">
        {t.rules.length === 0 ? (
          <p class="trk-empty">
            No rules yet — add a rule to start tracking automatically when an app or window title contains a keyword.
          </p>
        ) : (
          <ul class="trk-list">
            {t.rules.map((rule) => {
              const sub = `${rule.match_mode === "words" ? "All words" : "Exact phrase"} · ${projectName(rule.project_id)}`;
              return (
                <li class="trk-row" key={rule.id}>
                  <div class="trk-row-body">
                    <div class="trk-row-main" title={rule.term}>
                      {rule.term}
                    </div>
                    <div class="trk-row-sub" title={sub}>
                      {sub}
                    </div>
                  </div>
                  <div class="trk-row-acts">
                    <button type="button" class="trk-act" onClick={() => editRule({ ...rule })}>
                      Edit
                    </button>
                    <button
                      type="button"
                      class="trk-act trk-act--danger"
                      onClick={() => {
                        const reload = () => loadRuleList(patch);
                        trackerRuleDelete(rule.id).then(reload, reload);
                      }}
                    >
                      Delete
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <Divider />
      <Head>When to start and stop</Head>
      <SettingRow label="Only track after" htmlFor="trk-min">
        <NumberField
          id="trk-min"
          min={0}
          max={3600}
          unit="seconds"
          value={t.minSeconds}
          disabled={!t.trackerOn}
          onInput={(text) => {
            const seconds = trackerMinInput(text);
            patch({ minSeconds: seconds });
            writeSetting("tracker_min_seconds", String(seconds));
            return seconds;
          }}
        />
        <Note>…of that app being in front, so glancing at something does not start a timer for it. 0 starts as soon as a rule matches.</Note>
      </SettingRow>
      <CheckRow
        label="Stop timer when no activity matches rules"
        checked={t.stopNoMatch}
        disabled={!t.trackerOn}
        onChange={(on) => {
          patch({ stopNoMatch: on });
          flag("tracker_stop_no_match", on);
        }}
        note="Only ever stops a timer the autotracker started. One you started yourself is left alone."
      />
      <SettingRow label="Keep it running for" htmlFor="trk-grace">
        <NumberField
          id="trk-grace"
          min={0}
          max={240}
          unit="minutes"
          value={graceMinutesShown(t.graceSeconds)}
          disabled={!(t.trackerOn && t.stopNoMatch)}
          onInput={(text) => {
            const { minutes, seconds } = graceInput(text);
            patch({ graceSeconds: seconds });
            writeSetting("tracker_grace_seconds", String(seconds));
            return minutes;
          }}
        />
        <Note>
          Clicking into something else does not stop the clock. While the app you are being tracked against is still open
          the timer keeps running however long you spend elsewhere, and it stops when you close it. This is the backstop
          for everything that cannot be answered that way — a rule about a website rather than a program, or a Linux
          desktop that will not say what is open. 0 stops as soon as anything else comes to the front.
        </Note>
      </SettingRow>
      <CheckRow
        label="Run a separate timer for each matching project, at the same time"
        checked={t.parallel && both}
        disabled={!(t.trackerOn && both)}
        onChange={(on) => {
          patch({ parallel: on });
          flag("tracker_parallel", on);
        }}
        note="This is the automatic half of running several timers at once. Normally the first rule that matches wins and the rest are ignored; with this on, one window matching rules for two clients runs a clock for each, side by side. That stretch of the day counts against every one of them — on billable work, an hour each of those clients can be invoiced for — so leave it off unless you really do work on them together."
      >
        <Note>{parallelNote(accountParallel, multipleTimers)}</Note>
      </CheckRow>
      <Divider />
      <Head>Suggestions</Head>
      <CheckRow
        label="Notify me about rules I haven’t written"
        checked={t.suggestNotify}
        disabled={!t.trackerOn}
        onChange={(on) => {
          patch({ suggestNotify: on });
          flag("suggest_notify", on);
        }}
        note="When you keep coming back to an app or site that no rule covers, a bubble offers to write one for it. Off, the app still notices but shows no bubble."
      />
      {t.ignored.length > 0 && (
        <SettingRow label="Suggestions you turned off">
          <Note>
            The app noticed you kept returning to these and offered to track them. It will not ask again. Remove one to let
            it ask.
          </Note>
          <ul class="trk-list">
            {t.ignored.map((entry) => (
              <li class="trk-row" key={entry.key}>
                <div class="trk-row-body">
                  <div class="trk-row-main">{entry.label ?? entry.key}</div>
                  <div class="trk-row-sub">{entry.key.startsWith("site:") ? "Website" : "Application"}</div>
                </div>
                <div class="trk-row-acts">
                  <button
                    type="button"
                    class="trk-act"
                    onClick={async () => {
                      const rest = (await readSuggestIgnored()).filter((e) => e.key !== entry.key);
                      await writeSuggestIgnored(rest).catch(ignore);
                      patch({ ignored: await readSuggestIgnored() });
                    }}
                  >
                    Remove
                  </button>
                </div>
              </li>
            ))}
          </ul>
        </SettingRow>
      )}
    </>
  );
}

function Privacy({ t, patch, pending, setPending }: TrackingProps) {
  const apps = visibleApps(t.apps, t.filter, t.search);
  const reloadApps = () => loadApps(patch);
  return (
    <>
      <Head first>Excluded apps</Head>
      <p class="trk-say set-span">
        An excluded application is never recorded at all — no activity, no window title, no screenshot — and excluding one
        also deletes what it has already recorded on this computer.
      </p>
      <div class="trk-block set-span">
        <input
          type="search"
          class="fld"
          placeholder="Search applications"
          aria-label="Search applications"
          value={t.search}
          onInput={(e) => patch({ search: (e.currentTarget as HTMLInputElement).value })}
        />
        <div class="trk-chips">
          {APP_FILTERS.map((f) => (
            <button
              key={f.id}
              type="button"
              class={`trk-chip${t.filter === f.id ? " trk-chip--on" : ""}`}
              aria-pressed={t.filter === f.id}
              onClick={() => patch({ filter: f.id })}
            >
              {f.label}
            </button>
          ))}
        </div>
        {apps.length === 0 ? (
          <p class="trk-empty">No applications found.</p>
        ) : (
          <ul class="trk-list">
            {apps.map((a) => {
              const waiting = pending === `app:${a.app_key}`;
              return (
                <li class="trk-row" key={a.app_key}>
                  <div class="trk-row-body">
                    <div class="trk-row-main">{a.app}</div>
                    <div class="trk-row-sub">
                      {waiting
                        ? "Blocking deletes this app’s recorded activity and screenshots. Click Exclude again to confirm."
                        : `${formatHours(a.seconds)} h recorded`}
                    </div>
                  </div>
                  <div class="trk-row-acts">
                    <Check
                      label="Exclude"
                      checked={a.blocked}
                      onChange={(on) => {
                        if (on) {
                          if (!waiting) {
                            setPending(`app:${a.app_key}`);
                            return;
                          }
                          setPending(null);
                          activityBlockApp(a.app_key, a.app, true).then(reloadApps, reloadApps);
                        } else {
                          setPending(null);
                          activityBlockApp(a.app_key, a.app, false).then(reloadApps, reloadApps);
                        }
                      }}
                    />
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <Divider />
      <Head>Delete recorded data</Head>
      <SettingRow>
        {t.shotSupported && (
          <div>
            <button
              type="button"
              class="btn"
              onClick={() => {
                if (pending === "shots") {
                  setPending(null);
                  shotsClearAll().catch(ignore);
                } else setPending("shots");
              }}
            >
              {pending === "shots" ? "Click again to delete every screenshot" : "Delete all screenshots"}
            </button>
          </div>
        )}
        <div>
          <button
            type="button"
            class="btn"
            onClick={async () => {
              if (pending !== "activity") {
                setPending("activity");
                return;
              }
              setPending(null);
              await activityClearAll().catch(ignore);
              await shotsClearAll().catch(ignore);
              reloadApps();
            }}
          >
            {pending === "activity" ? "Click again to delete everything recorded" : "Delete all recorded activity"}
          </button>
        </div>
        <Note>
          Every recorded block on this computer, and the screenshots that go with them. Time entries you have already logged
          are not touched.
        </Note>
      </SettingRow>
    </>
  );
}

function Browsers({ t, patch }: TrackingProps) {
  const installed = t.browsers.filter((b) => b.installed);
  const say = (id: string, text: string) => patch((old) => ({ messages: { ...old.messages, [id]: text } }));
  const connect = async (b: BrowserInfo) => {
    say(b.id, "Connecting…");
    try {
      await bridgeConnect(b.id);
      const browsers = await bridgeBrowsers();
      patch({ browsers });
      const now = browsers.find((x) => x.id === b.id);
      say(b.id, now?.connected ? "Set up. Install the extension too if you have not already." : "Nothing was registered — this browser has nowhere to put it.");
    } catch (e) {
      say(b.id, String(e));
    }
  };
  const disconnect = async (b: BrowserInfo) => {
    say(b.id, "Disconnecting…");
    try {
      await bridgeDisconnect(b.id);
      patch({ browsers: await bridgeBrowsers() });
      say(b.id, "Disconnected.");
    } catch (e) {
      say(b.id, String(e));
    }
  };
  return (
    <>
      <p class="trk-say set-span">
        The extension reports the address and title of the page you are on, and the site and title of your other open tabs
        — only to this app on this machine.
      </p>
      <div class="set-span">
        {installed.length === 0 ? (
          <p class="trk-empty">No supported browsers found on this computer.</p>
        ) : (
          <ul class="trk-list">
            {installed.map((b) => (
              <li class="trk-row" key={b.id}>
                <div class="trk-row-body">
                  <div class="trk-row-main">{b.name}</div>
                  <div class="trk-row-sub">{browserStatus(b, t.lastTab)}</div>
                  {t.messages[b.id] && <p class="note">{t.messages[b.id]}</p>}
                </div>
                <div class="trk-row-acts">
                  {b.connected ? (
                    <button type="button" class="trk-act" onClick={() => void disconnect(b)}>
                      Disconnect
                    </button>
                  ) : (
                    <>
                      <button type="button" class="trk-act" onClick={() => bridgeOpenInstall(b.id).catch(ignore)}>
                        Install extension
                      </button>
                      <button type="button" class="trk-act" onClick={() => void connect(b)}>
                        Connect
                      </button>
                    </>
                  )}
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </>
  );
}
