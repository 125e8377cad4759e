#!/usr/bin/env bash
# End to end: the real program, signed in, when its keyring is one the session bus starts on
# demand and that comes up locked (GNOME Keyring started by D-Bus activation, its password prompt
# up on the screen and never answered), against the fake service, on a private X server.
#
#   tests/e2e/keyring_e2e.sh <folder holding quorvia-time and quorvia-desktop.so> <unlock_keyring>
#
# Checks: the program starts signed in with the keyring unlocked; the keyring goes away and comes
# back locked, the service turns the access token away once, and the popover says that the keyring
# is locked; an entry saved meanwhile waits in the store and goes up within one pass of the
# keyring being unlocked; with the keyring locked again, a sign-out in the settings is shown at
# once.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
source "$here/../locked_keyring.sh"
unlock=${2:?usage: keyring_e2e.sh <bin folder> <unlock_keyring>}
locked_text="Could not read from the OS keychain: The keyring is locked. Unlock it and try again."

e2e_start "${1:?usage: keyring_e2e.sh <bin folder> <unlock_keyring>}" --no-keyring
e2e_need gnome-keyring-daemon secret-tool WebKitWebDriver curl sqlite3 node

# The fake service on a free port; the program talks to it under the automation switch.
e2e_fake_service

# A session the service knows, its refresh token in a login keyring as another tool stores it, and
# a bus of its own that starts that keyring on the first question, locked. The program and
# WebDriver use that bus.
token=$(fake POST /__grant '{}' | sed -n 's/.*"refresh_token":"\([^"]*\)".*/\1/p')
[[ -n $token ]] || { echo "the fake service granted no session"; exit 1; }
locked_keyring_make "$e2e_work" "$token" || exit 1
locked_keyring_bus "$e2e_work" || exit 1
e2e_pids+=($locked_keyring_bus_pid)
keyring_up() {
  local pid
  pid=$(locked_keyring_pid)
  [[ -n $pid ]] && e2e_pids+=($pid)
  [[ -n $pid ]]
}
# The first question starts it; unlocked before the program starts, so the program starts signed in.
secret-tool search --all service ai.norvix.quorvia.time >/dev/null 2>&1
keyring_up || { echo "the bus did not start the keyring"; exit 1; }
"$unlock" || { echo "the keyring could not be unlocked"; exit 1; }

wd_start
# shown SELECTOR TEXT: whether the current window shows an element with that text now.
shown() {
  [[ $(js "var all = document.querySelectorAll('$1'); for (var i = 0; i < all.length; i++) if (all[i].textContent.trim() === '$2') return done(true); done(false);") == '{"value":true}' ]]
}
db() { e2e_db "$1"; }
on_service() { fake GET /__time/entries | grep -q "$1"; }

popover=$(wd GET "/session/$wd_sid/window" | sed -n 's/.*"value":"\([^"]*\)".*/\1/p')
other=$(wd POST "/session/$wd_sid/window/new" '{"type":"window"}' | sed -n 's/.*"handle":"\([^"]*\)".*/\1/p')
[[ -n $popover && -n $other ]] || { echo "no second WebDriver window"; exit 1; }

# 1. Signed in: the popover's first pass reaches the service.
call setting_set "{key: 'onboarding_done', value: '1'}" >/dev/null
check "the program starts signed in" '{"value":true}' "$(call oauth_has_session "{}")"
go "$popover" "window=main"
if wait_for 60 bash -c "[[ \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT count(*) FROM cache WHERE kind = 'project'\") -gt 0 ]]"; then
  pass "the popover's pass reached the service"
else
  fail "the popover's pass never reached the service"
fi

# 2. The keyring goes; the bus starts it again at the next question, locked, its prompt up. The
# service turns the access token away once, so the next pass needs the keyring.
locked_keyring_restart || exit 1
fake POST /__faults '{"path":"/api/v1/time/*","action":"status","value":401,"count":1}' >/dev/null
to "$popover"
if wait_for 120 shown .note "$locked_text"; then pass "the popover says that the keyring is locked"
else fail "the popover never said that the keyring is locked"; fi
keyring_up || fail "the bus did not start the keyring again"

# 3. An entry saved now waits in the store, then goes up within one pass of the unlock.
today=$(date +%F)
call entry_save "{entry: {id: 'e2e-locked', project_id: 'p1', spent_on: '$today', seconds: 1800, notes: 'Saved while the keyring was locked'}}" >/dev/null
check "the entry saved meanwhile waits in the store" "1" "$(db "SELECT dirty FROM entries WHERE id = 'e2e-locked'")"
on_service 'Saved while the keyring was locked' && fail "the entry went up while the keyring was locked"
"$unlock" || fail "the keyring could not be unlocked"
# One pass: the idle period (60 s) and the pass's own keyring wait (20 s), with room to spare.
if wait_for 100 on_service 'Saved while the keyring was locked'; then pass "the entry goes up once the keyring is unlocked"
else fail "the entry was not sent after the unlock"; fi
if wait_for 30 bash -c "[[ \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT dirty FROM entries WHERE id = 'e2e-locked'\") == 0 ]]"; then
  pass "and is clean in the store"
else fail "the entry is still dirty in the store"; fi
note_gone() { ! shown .note "$locked_text"; }
wait_for 30 note_gone && pass "the popover's note has gone" || fail "the popover still says that the keyring is locked"

# 4. Locked again: a sign-out in the settings is shown at once.
locked_keyring_restart || exit 1
go "$other" "window=settings"
click .settings-nav-item Account >/dev/null
if wait_for 20 shown button "Sign out"; then
  click button "Sign out" >/dev/null
  if wait_for 5 shown ".set-form .note" "Not signed in."; then pass "a sign-out with the keyring locked is shown at once"
  else fail "the sign-out was not shown within 5 s"; fi
else
  fail "the settings show no sign-out"
fi

wd DELETE "/session/$wd_sid" >/dev/null
if ((failures)); then
  echo "--- WebDriver log"; tail -n 20 "$e2e_work/webdriver.log"
  echo "$failures failed"
  exit 1
fi
echo "keyring end to end: all checks passed"
