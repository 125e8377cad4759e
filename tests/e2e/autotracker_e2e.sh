#!/usr/bin/env bash
# End to end: a tracking rule for a window title, stored through the commands,
# starts a timer in the real program when a window with that title comes to
# the front. Private X server, session bus, keyring and window manager, in a
# throwaway home folder; the program is driven through WebKit's WebDriver
# (its test-only automation switch on).
#
#   tests/e2e/autotracker_e2e.sh <folder holding quorvia-time and quorvia-desktop.so>
set -uo pipefail
source "$(dirname "$0")/helpers.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

bin_dir=$(cd "${1:?usage: autotracker_e2e.sh <bin folder>}" && pwd)
exe=$bin_dir/quorvia-time
work=$(mktemp -d /tmp/quorvia-autotracker-e2e.XXXXXX)
pids=()

cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    for child in $(pgrep -P "${pids[i]}" 2>/dev/null); do kill "$child" 2>/dev/null; done
    kill "${pids[i]}" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for SECONDS COMMAND...: polls the command until it succeeds
  local secs=$1; shift
  local end=$((SECONDS + secs))
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

browser=$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -n1)
for tool in Xvfb dbus-daemon openbox xdotool gnome-keyring-daemon secret-tool WebKitWebDriver curl sqlite3 node; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)"; exit 1; }
done
[[ -x $browser ]] || { echo "missing WebKitGTK's MiniBrowser (libwebkit2gtk-4.1-0)"; exit 1; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 20 test -s "$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 \
  4>"$work/bus-address" 5>"$work/bus-pid" || { echo "no session bus"; exit 1; }
pids+=($(cat "$work/bus-pid"))
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")

printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
pids+=($!)
secrets_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"
}
wait_for 20 secrets_up || { echo "no keyring"; cat "$work/keyring.log"; exit 1; }
# A stored refresh token is what makes the program count as signed in.
printf 'e2e-refresh-token' | secret-tool store --label="Quorvia Time" service ai.norvix.quorvia.time account refresh_token \
  || { echo "could not store the refresh token"; exit 1; }

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_wait || { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }

wd_launch "$work/webdriver.log" || { echo "WebDriver did not start"; cat "$work/webdriver.log"; exit 1; }
pids+=($wd_driver)
wd() {  # wd METHOD PATH [JSON]
  curl -s -m 60 -X "$1" "http://127.0.0.1:$wd_port$2" -H 'Content-Type: application/json' ${3:+-d "$3"}
}
# Runs the script on standard input in the page (asynchronously: it calls `done`).
run_async() {
  local body
  body=$(node -e 'const fs = require("fs"); process.stdout.write(JSON.stringify({ script: "var done = arguments[arguments.length - 1];\n" + fs.readFileSync(0, "utf8"), args: [] }))')
  wd POST "/session/$sid/execute/async" "$body"
}

session=$(wd POST /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$exe\",\"args\":[]}}}}")
sid=$(sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p' <<<"$session")
[[ -n $sid ]] || { echo "WebDriver could not drive the program: $session"; exit 1; }
wait_for 30 bash -c "curl -s http://127.0.0.1:$wd_port/session/$sid/url | grep -q app://localhost/" \
  || { echo "the program's page did not load"; exit 1; }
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
  sqlite3 -readonly "$store" "SELECT notes FROM entries WHERE project_id = 'P-E2E' AND started_at IS NOT NULL
    AND ended_at IS NULL AND deleted = 0 AND parallel = 0;" 2>/dev/null
}
timer_runs() { [[ -n $(running_notes) ]]; }
failures=0
if timer_runs; then echo "FAILED: a timer ran before the window came to the front"; failures=1; fi

# A window of another program with that title comes to the front.
"$browser" "data:text/html,<title>$title</title>Numbers" >"$work/browser.log" 2>&1 &
pids+=($!)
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
notes=$(running_notes)
if [[ $notes == Reports ]]; then echo "ok: the running entry is in the store with the rule's description"
else echo "FAILED: no running primary entry with the rule's notes in the store (got '$notes')"; failures=1; fi

wd DELETE "/session/$sid" >/dev/null
if ((failures)); then
  echo "--- WebDriver log"; tail -n 30 "$work/webdriver.log"
  exit 1
fi
echo "autotracker end to end: all checks passed"
