import "./settings.css";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { cacheGet, settingGet, takeSettingsGoto } from "../native/commands";
import { subscribe } from "../native/events";
import { onFocusChanged, openUrl } from "../native/shell";
import type { TrackerRule } from "../native/types";
import { emptySources, newTrackerRule, type CandidateSources } from "../rule-dialog/candidates";
import { gatherCandidates } from "../rule-dialog/gather";
import { RuleDialog } from "../rule-dialog/RuleDialog";
import { serviceOrigin } from "../sync/config";
import { forceRefreshPicker } from "../sync/picker";
import { onSessionChanged } from "../sync/session";
import { normaliseTheme, readTheme, setTheme, THEME_EVENT } from "../ui/theme";
import { currentPlatform } from "./accelerator";
import { AccountTab } from "./AccountTab";
import { ActivityTab } from "./ActivityTab";
import { GeneralTab } from "./GeneralTab";
import { icons } from "./icons";
import { IdleTab } from "./IdleTab";
import { initialValues, reload, TAB_IDS, TAB_LABELS, type SettingsValues, type TabId } from "./model";
import { RemindersTab } from "./RemindersTab";
import { ShortcutsTab } from "./ShortcutsTab";
import { initialTracking, LAST_TAB_POLL_MS, loadLastTab, loadRuleList, loadTracking, PENDING_MS, type Pending, type TrackingValues } from "./tracking/model";
import { TrackingTab } from "./tracking/TrackingTab";
import { UpdatePanel } from "../update/UpdatePanel";
import { restartApp } from "../update/update";
import { checkForUpdateOutcome, installUpdate, readAutoUpdate, writeAutoUpdate } from "./updates";

const ignore = () => undefined;

export function SettingsWindow() {
  const [v, setV] = useState<SettingsValues>(initialValues);
  const patch = useCallback((p: Partial<SettingsValues>) => setV((old) => ({ ...old, ...p })), []);
  const [t, setT] = useState<TrackingValues>(initialTracking);
  const patchT = useCallback(
    (p: Partial<TrackingValues> | ((old: TrackingValues) => Partial<TrackingValues>)) =>
      setT((old) => ({ ...old, ...(typeof p === "function" ? p(old) : p) })),
    [],
  );
  const [tab, setTab] = useState<TabId>("general");
  const [editing, setEditing] = useState<TrackerRule | null>(null);
  const [sources, setSources] = useState<CandidateSources>(emptySources);
  const [pending, setPendingValue] = useState<Pending>(null);
  const pendingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const rulesCount = useRef(0);
  rulesCount.current = t.rules.length;
  const editingRef = useRef<TrackerRule | null>(null);
  editingRef.current = editing;
  // A check that answers while an update installs must not take the offer away underneath it.
  const stepRef = useRef(v.updateStep);
  stepRef.current = v.updateStep;

  const setPending = useCallback((p: Pending) => {
    if (pendingTimer.current) clearTimeout(pendingTimer.current);
    pendingTimer.current = p === null ? null : setTimeout(() => setPendingValue(null), PENDING_MS);
    setPendingValue(p);
  }, []);
  useEffect(() => () => void (pendingTimer.current && clearTimeout(pendingTimer.current)), []);

  /** Opens the rule dialog; candidates are gathered only when it was closed. */
  const openRule = useCallback((rule: TrackerRule) => {
    if (editingRef.current === null) {
      gatherCandidates((p) => setSources((old) => ({ ...old, ...p })));
      // The Activity tab opens the dialog without the Tracking tab's load; the projects come with it.
      cacheGet("project").then((projects) => setT((old) => ({ ...old, projects })), ignore);
    }
    editingRef.current = rule;
    setEditing(rule);
  }, []);

  useEffect(() => {
    const hooks = {
      readTheme,
      readAutoUpdate,
      quietCheck: () =>
        checkForUpdateOutcome().then((o) => (stepRef.current === "ready" ? o.update : Promise.reject("installing"))),
    };
    const run = () => reload(patch, hooks);
    const takeGoto = () =>
      takeSettingsGoto().then((goto) => {
        if (!goto) return;
        if ((TAB_IDS as readonly string[]).includes(goto.tab)) setTab(goto.tab as TabId);
        if (typeof goto.term === "string" && goto.term.trim() !== "") {
          patchT({ section: "autotracker" });
          openRule(newTrackerRule(rulesCount.current, goto.term));
        } else if (goto.newRule === true) openRule(newTrackerRule(rulesCount.current));
      }, ignore);
    run();
    takeGoto();
    const stopFocus = onFocusChanged((focused) => focused && run());
    const stopSession = onSessionChanged(run);
    const stopGoto = subscribe("settings-goto", takeGoto);
    // Another window may change the theme; the drop-down follows.
    const stopTheme = subscribe(THEME_EVENT, (theme) => patch({ theme: normaliseTheme(theme) }));
    return () => {
      stopTheme();
      stopFocus();
      stopSession();
      stopGoto();
    };
  }, [patch, patchT, openRule]);

  // The Tracking tab loads when selected and polls the last reported tab while it stays selected.
  useEffect(() => {
    if (tab === "activity") loadRuleList(patchT);
    if (tab !== "tracking") return;
    const readAccount = () => settingGetFlag("account_parallel_timers", (on) => patch({ accountParallel: on }));
    loadTracking(patchT, forceRefreshPicker, readAccount);
    const poll = setInterval(() => loadLastTab(patchT), LAST_TAB_POLL_MS);
    return () => clearInterval(poll);
  }, [tab, patch, patchT]);

  const check = async () => {
    patch({ upToDate: false, updateError: null, checking: true });
    const outcome = await checkForUpdateOutcome();
    patch({
      ...(stepRef.current === "ready" ? { update: outcome.update } : {}),
      checking: false,
      upToDate: outcome.update === null && outcome.error === null,
      updateError: outcome.error === null ? null : `The update check failed: ${outcome.error}`,
    });
  };

  const install = async () => {
    if (!v.update) return;
    patch({ updateStep: "installing", progress: null, updateError: null });
    try {
      await installUpdate(v.update, (progress) => patch({ progress }));
      patch({ updateStep: "installed" });
    } catch (e) {
      patch({ updateStep: "ready", updateError: `The update could not be installed: ${String(e)}` });
    }
  };

  const restart = () =>
    restartApp().catch((e) =>
      patch({ updateError: `Quorvia Time could not restart itself: ${String(e)}. Quit it from the tray and reopen.` }),
    );

  if (v.signedIn === null) return <main class="app" />;

  const selectTab = (id: TabId) => setTab(id);
  const newRule = () => openRule(newTrackerRule(t.rules.length));

  return (
    <main class="app settings-shell" data-platform={currentPlatform()}>
      <nav class="settings-nav" aria-label="Settings">
        {TAB_IDS.map((id) => (
          <button
            key={id}
            type="button"
            class={`settings-nav-item${tab === id ? " settings-nav-item--on" : ""}`}
            aria-current={tab === id ? "page" : undefined}
            onClick={() => selectTab(id)}
          >
            {icons[id]}
            <span>{TAB_LABELS[id]}</span>
          </button>
        ))}
      </nav>
      <section class={`settings-content${tab === "activity" ? " settings-content--bleed" : ""}`}>
        {tab !== "activity" && <h1 class="title">{TAB_LABELS[tab]}</h1>}
        {tab === "general" && (
          <GeneralTab
            v={v}
            patch={patch}
            actions={{
              check: () => void check(),
              setAutoUpdate: (on) => {
                patch({ autoUpdate: on });
                writeAutoUpdate(on).catch(ignore);
              },
              setTheme: (theme) => {
                patch({ theme });
                setTheme(theme);
              },
              panel: () =>
                v.update && (
                  <UpdatePanel
                    update={v.update}
                    step={v.updateStep}
                    progress={v.progress}
                    selfUpdate={v.installsItself}
                    needsPassword={false}
                    downloadUrl={`${serviceOrigin}/download`}
                    onInstall={() => void install()}
                    onRestart={() => void restart()}
                    onDownload={(url) => openUrl(url).catch(ignore)}
                  />
                ),
            }}
          />
        )}
        {tab === "shortcuts" && <ShortcutsTab v={v} patch={patch} />}
        {tab === "idle" && <IdleTab v={v} patch={patch} />}
        {tab === "tracking" && (
          <TrackingTab
            t={t}
            patch={patchT}
            accountParallel={v.accountParallel}
            multipleTimers={v.multipleTimers}
            pending={pending}
            setPending={setPending}
            openActivity={() => selectTab("activity")}
            newRule={newRule}
            editRule={openRule}
          />
        )}
        {tab === "activity" && (
          <ActivityTab
            rules={t.rules}
            backToTracking={() => {
              patchT({ section: "recording" });
              selectTab("tracking");
            }}
            trackItem={(term) => openRule(newTrackerRule(t.rules.length, term))}
          />
        )}
        {tab === "reminders" && <RemindersTab v={v} patch={patch} />}
        {tab === "account" && <AccountTab v={v} patch={patch} />}
      </section>
      {editing && (
        <RuleDialog
          key={editing.id}
          rule={editing}
          rules={t.rules}
          projects={t.projects}
          sources={sources}
          onEdit={(rule) => {
            editingRef.current = rule;
            setEditing(rule);
          }}
          onClose={() => {
            editingRef.current = null;
            setEditing(null);
          }}
          onSaved={() => {
            editingRef.current = null;
            setEditing(null);
            loadRuleList(patchT);
          }}
        />
      )}
    </main>
  );
}

function settingGetFlag(key: string, take: (on: boolean) => void): void {
  settingGet(key).then((v) => take(v === "1"), ignore);
}
