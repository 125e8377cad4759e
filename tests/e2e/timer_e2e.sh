#!/usr/bin/env bash
# End to end: sign in, a timer and an entry edit in the real program, against the fake service,
# on a private X server.
#
#   tests/e2e/timer_e2e.sh <folder holding quorvia-time and quorvia-desktop.so>
#
# Checks: signing in from the welcome window runs the browser sign-in against the fake service
# and stores the refresh token; a timer started from the popover's entry form runs, stops, and
# its entry is in the store file with its seconds; an entry opened from the week in the entry
# window, with its notes changed and saved, has the new notes in the store and in the outbox;
# another device deletes that entry meanwhile: the change made here stays, refused, and "Send
# it again" in the popover puts it on the service as a new entry.
#
# WebDriver drives windows of its own ("automation-1", "automation-2"), not the program's
# "main" and "entry"; their page addresses name the WebDriver window that stands in for the
# other screen, so the two screens' messages reach each other.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"

e2e_start "${1:?usage: timer_e2e.sh <bin folder>}"

# The fake service on a free port; the program talks to it under the automation switch.
e2e_fake_service

# A "browser" that follows the sign-in page's redirect back to the program.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$e2e_work/browser" <<'EOF'
#!/bin/sh
exec curl -s -o /dev/null -L --max-redirs 2 -m 30 "$1"
EOF
chmod +x "$e2e_work/browser"
cat >"$XDG_DATA_HOME/applications/e2e-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=E2E browser
Exec=$e2e_work/browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOF
printf '[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

wait_for 20 secrets_up || { echo "no Secret Service"; exit 1; }
wd_start

# until SELECTOR [TEXT]: waits in the current window for an element (with that text).
until_shown() {
  js "(function poll(n) { var all = document.querySelectorAll('$1'); for (var i = 0; i < all.length; i++) if (!'${2:-}' || all[i].textContent.trim() === '${2:-}') return done(true); if (n > 300) return done(false); setTimeout(function () { poll(n + 1); }, 50); })(0)"
}
db() { sqlite3 -readonly -cmd '.timeout 5000' "$e2e_store" "$1"; }

timer=$(wd GET "/session/$wd_sid/window" | sed -n 's/.*"value":"\([^"]*\)".*/\1/p')
form=$(wd POST "/session/$wd_sid/window/new" '{"type":"window"}' | sed -n 's/.*"handle":"\([^"]*\)".*/\1/p')
[[ -n $timer && -n $form ]] || { echo "no second WebDriver window"; exit 1; }
label_of() { to "$1"; wd_js "return window.__quorvia.label" | sed -n 's/.*"value":"\([^"]*\)".*/\1/p'; }
timer_label=$(label_of "$timer")
form_label=$(label_of "$form")

# 1. Sign in from the welcome window.
go "$timer" "window=welcome"
call setting_set "{key: 'onboarding_done', value: '1'}" >/dev/null
click button "Sign in" >/dev/null
check "the welcome window waits for the browser" '{"value":true}' "$(until_shown button 'Waiting for your browser…')"
wait_for 60 bash -c "secret-tool lookup service ai.norvix.quorvia.time account refresh_token | grep -q ."
if secret-tool lookup service ai.norvix.quorvia.time account refresh_token | grep -q '^rt_'; then
  pass "signing in stores the service's refresh token"
else
  fail "no refresh token after signing in"
fi
if fake GET /__log | grep -q '"path":"/api/auth/oauth2/token"'; then pass "the code went to the fake service's token endpoint"
else fail "the fake service saw no token request"; fi
check "the session is there for the commands" '{"value":true}' "$(call oauth_has_session "{}")"

# 2. Start a timer from the popover's entry form, stop it, find it in the store.
go "$timer" "window=main&entry=$form_label"
check "the popover shows the week" '{"value":true}' "$(until_shown .weekview)"
wait_for 30 bash -c "[[ \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT count(*) FROM cache WHERE kind = 'project'\") -gt 0 ]]"
check "the picker came from the fake service" "Website" "$(db "SELECT label FROM cache WHERE kind = 'project' AND id = 'p1'")"
click button "+ Add" >/dev/null
for _ in $(seq 50); do
  answer=$(call entry_form_payload "{}")
  [[ $answer == '{"value":null}' ]] || break
  sleep 0.2
done
if [[ $answer == *failed* || $answer == '{"value":null}' ]]; then
  fail "the popover's + Add left no form for the entry window ($answer)"
else
  go "$form" "window=entry&main=$timer_label"
  until_shown .entry-form >/dev/null
  click ".combo" >/dev/null
  until_shown ".combo-list .row" Website >/dev/null
  click ".combo-list .row" Website >/dev/null
  check "a blank time offers to start a timer" '{"value":true}' "$(until_shown .btn--accent Start)"
  click .btn--accent Start >/dev/null
  wait_for 30 bash -c "[[ -n \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT id FROM entries WHERE ended_at IS NULL AND started_at IS NOT NULL\") ]]"
  running=$(db "SELECT id FROM entries WHERE ended_at IS NULL AND started_at IS NOT NULL AND project_id = 'p1'")
  if [[ -n $running ]]; then pass "the form started a timer"; else fail "no running timer in the store"; fi
  to "$timer"
  check "the popover shows the running timer" '{"value":true}' "$(until_shown .head-stop Stop)"
  sleep 3
  click .head-stop Stop >/dev/null
  wait_for 30 bash -c "[[ -n \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT ended_at FROM entries WHERE id = '$running'\") ]]"
  row=$(db "SELECT seconds, ended_at - started_at, seconds >= 3 FROM entries WHERE id = '$running'")
  IFS='|' read -r seconds span enough <<<"$row"
  if [[ -n $seconds && $seconds == "$span" && $enough == 1 ]]; then pass "the stopped entry is in the store with its $seconds seconds"
  else fail "the stopped entry reads '$row'"; fi

  # 3. Open it from the week in the entry window, change the notes, save.
  wait_for 30 bash -c "[[ -n \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT server_id FROM entries WHERE id = '$running' AND dirty = 0\") ]]"
  server=$(db "SELECT server_id FROM entries WHERE id = '$running'")
  [[ -n $server ]] && pass "the entry went up to the fake service" || fail "the entry never went up"
  # The service is away for edits, so the change waits in the outbox.
  fake POST /__faults '{"method":"PATCH","path":"/api/v1/time/entries/*","action":"status","value":503,"count":0}' >/dev/null
  js "var r = document.querySelector('.wv-row .wv-project'); r.dispatchEvent(new MouseEvent('dblclick', {bubbles: true})); done(true);" >/dev/null
  go "$form" "window=entry&main=$timer_label"
  check "the entry window edits the entry" '{"value":true}' "$(until_shown .entry-popup-title 'Edit Time Entry')"
  js "var n = document.querySelector('.entry-notes'); n.value = 'Reviewed the landing page'; n.dispatchEvent(new Event('input', {bubbles: true})); done(true);" >/dev/null
  click .btn--accent Save >/dev/null
  wait_for 30 bash -c "[[ \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT notes FROM entries WHERE id = '$running'\") == 'Reviewed the landing page' ]]"
  check "the new notes are in the store" "Reviewed the landing page|$seconds" "$(db "SELECT notes, seconds FROM entries WHERE id = '$running'")"
  to "$timer"
  outbox=$(call entries_outbox "{limit: 50}")
  if [[ $outbox == *"\"id\":\"$running\""* && $outbox == *'"notes":"Reviewed the landing page"'* ]]; then
    pass "the change waits in the outbox"
  else fail "the change is not in the outbox: $outbox"; fi

  # 4. Another device deletes the entry, then the service is back for this one.
  other=$(fake POST /__grant | sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p')
  deleted=$(curl -s -o /dev/null -w '%{http_code}' -m 20 -X DELETE "$origin/api/v1/time/entries/$server" -H "Authorization: Bearer $other")
  check "the other device deleted the entry" 204 "$deleted"
  fake DELETE /__faults >/dev/null
  # A focus gain runs a pass at once.
  js "window.dispatchEvent(new Event('blur')); window.dispatchEvent(new Event('focus')); done(true);" >/dev/null
  wait_for 30 bash -c "[[ -n \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT id FROM entries WHERE id = '$running' AND conflict IS NOT NULL AND server_id IS NULL\") ]]"
  check "the change made here outlives the deletion there, refused" "0|0|1|No such entry.|Reviewed the landing page|$seconds" \
    "$(db "SELECT deleted, dirty, server_id IS NULL, conflict, notes, seconds FROM entries WHERE id = '$running'")"
  check "the popover offers to send it again" '{"value":true}' "$(until_shown '.conflict .foot button.btn' 'Send it again')"
  click '.conflict .foot button.btn' 'Send it again' >/dev/null
  live="\\{\"id\":\"srv-[0-9]+\",\"client_ref\":\"$running\"[^}]*\"notes\":\"Reviewed the landing page\"[^}]*\"deleted\":false\\}"
  if wait_for 30 bash -c "curl -s -m 20 '$origin/__time/entries' | grep -Eq '$live'"; then
    pass "sent again, it is on the service as a new entry"
  else fail "not on the service after Send it again: $(fake GET /__time/entries)"; fi
  wait_for 30 bash -c "[[ -n \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT id FROM entries WHERE id = '$running' AND dirty = 0 AND conflict IS NULL AND server_id IS NOT NULL\") ]]"
  check "and clean here with its new server id" "0|0||1" \
    "$(db "SELECT deleted, dirty, conflict, server_id IS NOT NULL AND server_id <> '$server' FROM entries WHERE id = '$running'")"
fi

wd DELETE "/session/$wd_sid" >/dev/null
if ((failures)); then
  echo "--- WebDriver log"; tail -n 20 "$e2e_work/webdriver.log"
  echo "$failures failed"
  exit 1
fi
echo "timer end to end: all checks passed"
