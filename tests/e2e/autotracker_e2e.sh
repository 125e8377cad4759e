#!/usr/bin/env bash
# End to end: a tracking rule for a window title, stored through the commands,
# starts a timer in the real program when a window with that title comes to
# the front. Private X server, session bus, keyring and window manager, in a
# throwaway home folder; the program is driven through WebKit's WebDriver
# (its test-only automation switch on).
#
#   tests/e2e/autotracker_e2e.sh <folder holding quorvia-time and quorvia-desktop.so>
set -uo pipefail
source "$(dirname "$0")/session.sh"

browser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n1)
command -v node >/dev/null || { echo "missing node (scripts/deps.sh installs it)"; exit 1; }
[[ -x $browser ]] || { echo "missing WebKitGTK's MiniBrowser (libwebkit2gtk-4.1-0)"; exit 1; }

e2e_start "${1:?usage: autotracker_e2e.sh <bin folder>}"
work=$e2e_work
# A stored refresh token is what makes the program count as signed in.
e2e_sign_in || { echo "could not store the refresh token"; exit 1; }

# Runs the script on standard input in the page (asynchronously: it calls `done`).
run_async() {
  local body
  body=$(node -e 'const fs = require("fs"); process.stdout.write(JSON.stringify({ script: "var done = arguments[arguments.length - 1];\n" + fs.readFileSync(0, "utf8"), args: [] }))')
  wd POST "/session/$sid/execute/async" "$body"
}

wd_start || { echo "the program's page did not load"; exit 1; }
sid=$wd_sid
# The driven window shows a screen that runs no timer logic of its own.
wd POST "/session/$sid/url" '{"url":"app://localhost/index.html?window=notify"}' >/dev/null

# The rule and the settings, through the program's own commands; "session-changed"
# makes the timer window read them again.
title="Quarterly report"
answer=$(run_async <<'JS'
var q = window.__quorvia;
var rule = {
  id: "01JE2E0000000000000000RVLE", term: "quarterly REPORT", match_mode: "phrase", project_id: "P-E2E",
  activity_id: null, task_id: null, ticket_id: null, description: "Reports",
  when_running: 0, auto_start: 1, enabled: 1, position: 0
};
var settings = [["onboarding_done", "1"], ["activity_enabled", "1"], ["activity_detail", "titles"], ["tracker_enabled", "1"]];
Promise.all(settings.map(function (s) { return q.invoke("setting_set", { key: s[0], value: s[1] }); }))
  .then(function () { return q.invoke("tracker_rule_save", { rule: rule }); })
  .then(function () { return q.invoke("tracker_rules", {}); })
  .then(function (rules) {
    if (!rules.some(function (r) { return r.id === rule.id; })) throw "the rule was not stored";
    return q.emit("session-changed");
  })
  .then(function () { done(true); }, function (e) { done(String(e)); });
JS
)
[[ $answer == '{"value":true}' ]] || { echo "storing the rule failed: $answer"; exit 1; }

store=$(find "$XDG_DATA_HOME" -name time.sqlite | head -n1)
[[ -n $store ]] || { echo "no store file under $XDG_DATA_HOME"; exit 1; }
running_notes() {  # the notes of the running primary entry for the rule's project
  sqlite3 -readonly -cmd '.timeout 5000' "$store" "SELECT notes FROM entries WHERE project_id = 'P-E2E' AND started_at IS NOT NULL
    AND ended_at IS NULL AND deleted = 0 AND parallel = 0;" 2>/dev/null
}
timer_runs() { [[ -n $(running_notes) ]]; }
failures=0
if timer_runs; then echo "FAILED: a timer ran before the window came to the front"; failures=1; fi

# A window of another program with that title comes to the front.
"$browser" "data:text/html,<title>$title</title>Numbers" >"$work/browser.log" 2>&1 &
e2e_pids+=($!)
wait_for 30 xdotool search --onlyvisible --name "^$title\$" || { echo "the titled window did not appear"; exit 1; }
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name "^$title\$" | head -n1)" 2>/dev/null
front=$SECONDS

# The sampler looks every 5 seconds: two ticks, with a little slack for a loaded machine.
if wait_for 15 timer_runs; then
  echo "ok: the rule started a timer $((SECONDS - front)) s after its window came to the front"
else
  echo "FAILED: no timer for the rule within two sampler ticks"
  failures=1
fi
# Polled: a read can miss while the program is writing the store.
notes_are_reports() { [[ $(running_notes) == Reports ]]; }
if wait_for 10 notes_are_reports; then echo "ok: the running entry is in the store with the rule's description"
else echo "FAILED: no running primary entry with the rule's notes in the store (got '$(running_notes)')"; failures=1; fi

wd DELETE "/session/$sid" >/dev/null
if ((failures)); then
  echo "--- WebDriver log"; tail -n 30 "$work/webdriver.log"
  exit 1
fi
echo "autotracker end to end: all checks passed"
