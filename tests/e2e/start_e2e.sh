#!/usr/bin/env bash
# End to end: how the real program starts when the desktop around it is in
# trouble, on a private X server with its own session bus and window manager.
#
#   tests/e2e/start_e2e.sh <folder holding quorvia-time and quorvia-desktop.so> <hung_secret_service>
#
# Checks: with a Secret Service that the bus holds back until the first window
# is up, that window shows as signed out while the question is still open and
# the late answer is followed; with one that owns its bus name and never
# answers, the first window shows before the keyring call could have run out
# of time and the program stays live (a second start is handed over, a quit
# ends it); a store that cannot be opened, for each kind of damage, is told in a
# dialog titled "Quorvia Time" with the error and the store's path, which
# ends the program with 101 when closed and leaves the file as it was; a
# second start while the dialog is up brings up nothing else; with no display
# the reason goes to standard error alone.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$(dirname "$0")/session.sh"
hung_exe=${2:?usage: start_e2e.sh <bin folder> <hung_secret_service>}
command -v xclip >/dev/null || { echo "missing xclip (scripts/deps.sh installs it)"; exit 1; }

e2e_start "${1:?usage: start_e2e.sh <bin folder> <hung_secret_service>}" --no-keyring
exe=$e2e_exe work=$e2e_work
store_dir=$(dirname "$e2e_store")
# Starts the program (its output in $work/NAME.out and .err) and waits up to 60 s for
# its first window; sets program, and failed_before: what its standard error said of a
# failed keyring call by the time the window showed (empty when none had failed), or
# "no window". The keyring call has a time limit of its own (20 s): a start that waits
# for the keyring shows its first window only once that call has failed and said so,
# whatever the machine's load, so that is told by the order of the two, not by a clock.
start_for_first_window() {
  "$exe" >"$work/$1.out" 2>"$work/$1.err" &
  program=$!
  e2e_pids+=($program)
  if wait_for 60 visible_named '^Welcome$'; then
    failed_before=$(grep 'keychain read failed' "$work/$1.err")
  else
    failed_before="no window"
  fi
}
# Asks the program to quit; true when it has ended within 20 s.
quit_program() {
  local ended=0
  kill -TERM "$program"
  wait_for 20 bash -c "! kill -0 $program" || ended=1
  wait "$program" 2>/dev/null
  return $ended
}
visible_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
role_of() { xprop -id "$1" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/.*= "\(.*\)"/\1/p'; }

# 1. A slow Secret Service: the bus starts the keyring on demand, but holds it
# back until the test has seen the first window (the "go" file), so however
# slow the start, the keyring's answer comes after it. The person is signed in
# but has not done the walkthrough: the start goes on as signed out, then
# follows the answer when it comes. The answer must still come within the
# keyring call's own limit (20 s from the program's question).
for tool in gnome-keyring-daemon secret-tool dbus-send; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)"; exit 1; }
done
printf pw >"$work/keyring-password"
gnome-keyring-daemon --foreground --unlock --components=secrets <"$work/keyring-password" >"$work/keyring.log" 2>&1 &
keyring=$!
e2e_pids+=($keyring)
e2e_sign_in
kill "$keyring"
wait "$keyring" 2>/dev/null
secrets_down() { ! secrets_up; }
wait_for 20 secrets_down
reload_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ReloadConfig >/dev/null
}
services=$XDG_DATA_HOME/dbus-1/services
mkdir -p "$services"
# The held-back keyring gives up when the work folder goes, or after 5 minutes.
gate="echo \$\$ >$work/keyring.pid; i=0"
gate+="; while [ -d $work ] && [ ! -e $work/go ] && [ \$i -lt 3000 ]; do sleep 0.1; i=\$((i+1)); done"
gate+="; [ -e $work/go ] && exec gnome-keyring-daemon --foreground --unlock --components=secrets <$work/keyring-password"
{
  echo "[D-BUS Service]"
  echo "Name=org.freedesktop.secrets"
  echo "Exec=/bin/sh -c '$gate'"
} >"$services/org.freedesktop.secrets.service"
reload_bus
start_for_first_window slow-start
if [[ $failed_before == "no window" ]]; then
  fail "with a slow Secret Service no first window came"
elif [[ -n $failed_before ]]; then
  fail "with a slow Secret Service the first window waited for the keyring call to fail: $failed_before"
elif secrets_up; then
  fail "the Secret Service was up before the first window"
else
  pass "with a slow Secret Service the first window shows as signed out before the keyring answers"
fi
# The program's question is what makes the bus start the keyring.
if wait_for 30 test -s "$work/keyring.pid"; then
  e2e_pids+=($(cat "$work/keyring.pid"))
  secrets_up && fail "the held-back Secret Service was up before it was let go"
else
  fail "the program did not ask the Secret Service"
fi
: >"$work/go"
if wait_for 30 visible_named '^Get Started$' && wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Welcome\$'"; then
  pass "the late answer \"signed in\" closes welcome and opens the walkthrough"
else
  fail "the late answer was not followed"
fi
grep -q 'keychain read failed' "$work/slow-start.err" && fail "the slow keyring was reported as failing"
quit_program || fail "the program did not quit"
[[ -s $work/keyring.pid ]] && kill "$(cat "$work/keyring.pid")" 2>/dev/null
rm "$services/org.freedesktop.secrets.service"
reload_bus
wait_for 20 secrets_down
# The bus may start the system's keyring on a later start's question: with no
# keyring of this session left, it has nothing to ask the password for.
rm -rf "$store_dir" "$XDG_DATA_HOME/keyrings"

# 2. A hung Secret Service.
"$hung_exe" >"$work/hung.out" 2>&1 &
hung=$!
e2e_pids+=($hung)
wait_for 20 grep -qx owned "$work/hung.out" || { echo "the hung Secret Service did not take its name"; cat "$work/hung.out"; exit 1; }

# It never answers, so the program's keyring call can only end by its own time
# limit, which it says on standard error: the first window must come before that.
start_for_first_window hung-start
if [[ $failed_before == "no window" ]]; then
  fail "no first window with a hung Secret Service"
elif [[ -n $failed_before ]]; then
  fail "with a hung Secret Service the first window waited for the keyring call to fail: $failed_before"
elif ! kill -0 "$hung" 2>/dev/null || ! secrets_up; then
  fail "the hung Secret Service went away before the first window"
else
  pass "the first window shows while the hung Secret Service is still unanswered"
fi
timeout 20 "$exe" >"$work/hung-second.out" 2>"$work/hung-second.err"
check "a second start is handed over meanwhile" 0 $?
main=$(e2e_window main)
if wait_for 20 bash -c "xdotool search --onlyvisible --name '.*' | grep -qx '$main'"; then
  pass "the running program answers it with the popover"
else fail "the popover did not come up"; fi
if quit_program; then pass "the program quits on request"
else fail "the program did not quit"; fi
kill "$hung" 2>/dev/null
wait "$hung" 2>/dev/null
cp "$e2e_store" "$work/good.sqlite" || fail "the start made no store"

# 3. Stores that cannot be opened. Each case damages the store its way, the
# program shows the dialog, which is closed with the given keys.
damage_random() { head -c 8192 /dev/urandom >"$e2e_store"; }
damage_truncated() { head -c $(($(stat -c %s "$work/good.sqlite") / 2)) "$work/good.sqlite" >"$e2e_store"; }
damage_folder() { mkdir "$e2e_store"; }
damage_readonly() { chmod 700 "$store_dir" && cp "$work/good.sqlite" "$e2e_store"; }
damage_no_folder() { :; }
# Root writes into any folder, so a read-only one is a read-only mount of it.
readonly_run() {
  if (($(id -u) == 0)); then
    unshare -m bash -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"' _ "$store_dir" "$exe"
  else
    chmod 500 "$store_dir"
    "$exe"
    local code=$?
    chmod 700 "$store_dir"
    return $code
  fi
}
# What SQLite says of a store it may not write to: a read-only mount makes the
# file read-only too; a read-only folder leaves no room for its journal.
readonly_error="Failed to setup app: attempt to write a readonly database"
(($(id -u) == 0)) || readonly_error="Failed to setup app: *"

# name | damage | expected error (a pattern) | keys that close the dialog | how the program is run
cases=(
  "random bytes|damage_random|Failed to setup app: file is not a database|alt+F4|"
  "a truncated file|damage_truncated|Failed to setup app: database disk image is malformed|Return|"
  "a folder at its path|damage_folder|Failed to setup app: Is a directory (os error 21)|Escape|"
  "a read-only folder|damage_readonly|$readonly_error|alt+F4|readonly_run"
)
# Root writes into any folder: its read-only case needs a mount namespace.
if (($(id -u) == 0)) && ! unshare -m true 2>/dev/null; then
  fail "a read-only folder cannot be made for root here: no mount namespace"
  unset 'cases[3]'
fi
fingerprint() {  # the bytes of a file, or what a folder holds
  if [[ -d $1 ]]; then echo "folder: $(ls -A "$1")"; else sha256sum <"$1"; fi
}
primary_is() { [[ $(xclip -o -selection primary 2>/dev/null) == "$1" ]]; }
second_checked=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name damage expected keys runner <<<"$entry"
  rm -rf "$store_dir"
  mkdir -p "$store_dir"
  "$damage"
  before=$(fingerprint "$e2e_store")
  err=$work/damaged.err
  if [[ -n $runner ]]; then "$runner" >"$work/damaged.out" 2>"$err" &
  else "$exe" >"$work/damaged.out" 2>"$err" & fi
  program=$!
  e2e_pids+=($program)
  if ! wait_for 30 visible_named '^Quorvia Time$'; then
    fail "$name: no dialog"
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    continue
  fi
  dialog=$(visible_named '^Quorvia Time$' | head -n1)
  pass "$name: a window titled \"Quorvia Time\" appears"
  [[ $(xprop -id "$dialog" _NET_WM_WINDOW_TYPE) == *_NET_WM_WINDOW_TYPE_DIALOG* ]] \
    && pass "$name: it is a dialog" || fail "$name: the window is no dialog ($(role_of "$dialog"))"
  line=$(grep '^Failed to setup app: ' "$err")
  # shellcheck disable=SC2053  # the expected text is a pattern
  [[ $line == $expected && $(grep -c '^Failed to setup app: ' "$err") == 1 ]] \
    && pass "$name: standard error says \"$line\"" || fail "$name: standard error: $(cat "$err")"
  # The texts are selectable: each takes the primary selection when Tab gives it the focus.
  xdotool windowactivate --sync "$dialog" key Tab 2>/dev/null
  wait_for 10 primary_is "$line" && pass "$name: the dialog shows the error" \
    || fail "$name: the dialog's text is \"$(xclip -o -selection primary 2>/dev/null)\", not \"$line\""
  xdotool windowactivate --sync "$dialog" key Tab 2>/dev/null
  wait_for 10 primary_is "Data file: $e2e_store" && pass "$name: the dialog names the store" \
    || fail "$name: the dialog's second text is \"$(xclip -o -selection primary 2>/dev/null)\""
  if ((!second_checked)); then
    second_checked=1
    timeout 20 "$exe" >/dev/null 2>&1
    check "a second start while the dialog is up is handed over" 0 $?
    others=$(for w in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do [[ -n $(role_of "$w") ]] && echo "$w"; done)
    [[ -z $others ]] && pass "and brings up no window of the program" || fail "a window of the program came up"
  fi
  kill -0 "$program" 2>/dev/null && pass "$name: the program waits for the dialog" || fail "$name: the program ended before the dialog was closed"
  xdotool windowactivate --sync "$dialog" key "$keys" 2>/dev/null
  if wait_for 20 bash -c "! kill -0 $program"; then
    wait "$program"
    check "$name: closing the dialog ($keys) ends the program with 101" 101 $?
  else
    fail "$name: the program outlived its dialog"
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
  fi
  check "$name: the store is left as it was" "$before" "$(fingerprint "$e2e_store")"
done

# 4. A data folder that cannot be made: the dialog names the store too.
: >"$work/blocker"
XDG_DATA_HOME=$work/blocker/data "$exe" >"$work/blocked.out" 2>"$work/blocked.err" &
program=$!
e2e_pids+=($program)
if wait_for 30 visible_named '^Quorvia Time$'; then
  dialog=$(visible_named '^Quorvia Time$' | head -n1)
  check "an unusable data folder is said on standard error" "Failed to setup app: Not a directory (os error 20)" \
    "$(grep '^Failed to setup app: ' "$work/blocked.err")"
  xdotool windowactivate --sync "$dialog" key Tab Tab 2>/dev/null
  wait_for 10 primary_is "Data file: $work/blocker/data/ai.norvix.quorvia.time/time.sqlite" \
    && pass "the dialog names the store's path" || fail "the dialog names \"$(xclip -o -selection primary 2>/dev/null)\""
  xdotool windowactivate --sync "$dialog" key alt+F4 2>/dev/null
  wait_for 20 bash -c "! kill -0 $program"
  wait "$program"
  check "an unusable data folder ends the program with 101" 101 $?
else
  fail "no dialog for an unusable data folder"
  kill "$program" 2>/dev/null
fi

# 5. No display: standard error alone, at once.
rm -rf "$store_dir"
mkdir -p "$store_dir"
damage_random
(unset DISPLAY WAYLAND_DISPLAY; timeout 30 "$exe" >"$work/nodisplay.out" 2>"$work/nodisplay.err")
check "with no display a failed start ends with 101" 101 $?
check "and one line on standard error" 1 "$(wc -l <"$work/nodisplay.err")"

if ((failures)); then
  echo "--- the hung start's standard error"; tail -n 20 "$work/hung-start.err"
  echo "0 passed, $failures failed"
  exit 1
fi
echo "start end to end: all checks passed"
