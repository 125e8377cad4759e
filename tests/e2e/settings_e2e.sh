#!/usr/bin/env bash
# End to end: the settings screen in the real program, signed in, on a private X server.
#
#   tests/e2e/settings_e2e.sh <folder holding quorvia-time and quorvia-desktop.so>
#
# Checks: open_settings shows the settings window; a change made on the settings screen is in the
# store file; a show/hide shortcut recorded on the Shortcuts tab is registered, toggles the popover,
# and the old one no longer does; the bubble events reach a page with their keys in order.
set -uo pipefail
source "$(dirname "$0")/session.sh"

e2e_start "${1:?usage: settings_e2e.sh <bin folder>}"
e2e_sign_in
wd_start

page() {  # page SCRIPT: runs once the settings screen has drawn; SCRIPT ends with done(value)
  wd_js_async "(function poll(n) { if (document.querySelector('.settings-nav') || n > 200) { $1 } else setTimeout(function () { poll(n + 1); }, 50); })(0)"
}
stored() { e2e_db "SELECT value FROM meta WHERE key = 'setting:$1'"; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -qx "$2"; }

call setting_set "{key: 'onboarding_done', value: '1'}" >/dev/null
driven=$(e2e_window automation-1)

# 1. open_settings shows the window.
call open_settings "{}" >/dev/null
if wait_for 30 xdotool search --onlyvisible --name '^Quorvia Time Settings$'; then pass "open_settings shows the settings window"
else fail "no settings window"; fi

# 2. A change on the settings screen reaches the store.
wd POST "/session/$wd_sid/url" '{"url":"app://localhost/index.html?window=settings"}' >/dev/null
page "__t = document.querySelectorAll('.settings-nav-item'); for (var i = 0; i < __t.length; i++) if (__t[i].textContent === 'Idle') __t[i].click(); setTimeout(function () { var f = document.getElementById('idle'); f.value = '25'; f.dispatchEvent(new Event('change', { bubbles: true })); var q = document.querySelector('.check-row input'); q.click(); done(f.value); }, 300);" >/dev/null
wait_for 20 bash -c "[[ \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT value FROM meta WHERE key = 'setting:idle_minutes'\") == 25 ]]"
check "the idle minutes typed on the Idle tab are in the store" 25 "$(stored idle_minutes)"
check "the quit switch is in the store" 1 "$(stored stop_on_quit)"

# 3. A new show/hide shortcut, recorded with real key presses.
main=$(e2e_window main)
if [[ -z $main ]]; then fail "no main window"; fi
page "__t = document.querySelectorAll('.settings-nav-item'); for (var i = 0; i < __t.length; i++) if (__t[i].textContent === 'Shortcuts') __t[i].click(); setTimeout(function () { var r = document.getElementById('show-hotkey'); r.focus(); r.click(); setTimeout(function () { done(r.textContent); }, 200); }, 300);" >/dev/null
xdotool windowactivate --sync "$driven" 2>/dev/null
xdotool key ctrl+alt+k
wait_for 20 bash -c "[[ \$(sqlite3 -readonly -cmd '.timeout 5000' '$e2e_store' \"SELECT value FROM meta WHERE key = 'setting:show_hotkey'\") == Ctrl+Alt+KeyK ]]"
check "the recorded shortcut is registered and stored" "Ctrl+Alt+KeyK" "$(stored show_hotkey)"
label=$(wd_js "return document.getElementById('show-hotkey').textContent")
check "the recorder shows the new shortcut" '{"value":"Ctrl+Alt+K"}' "$label"

if [[ -n $main ]]; then
  xdotool key ctrl+alt+k
  if wait_for 20 visible '^Quorvia Time$' "$main"; then pass "the new shortcut shows the popover"
  else fail "the new shortcut did not show the popover"; fi
  xdotool key ctrl+alt+k
  if wait_for 20 bash -c "! xdotool search --onlyvisible --name '^Quorvia Time$' | grep -qx $main"; then
    pass "the new shortcut hides the popover again"
  else fail "the new shortcut did not hide the popover"; fi
  xdotool key ctrl+shift+e
  if wait_for 3 visible '^Quorvia Time$' "$main"; then fail "the old shortcut still toggles the popover"
  else pass "the old shortcut no longer toggles the popover"; fi
fi

# 4. The bubble events reach a page with their keys in the records' order.
order=$(wd_js_async "var q = window.__quorvia, got = {};
  function keys(o) { return o ? Object.keys(o).join(',') : 'none'; }
  var bubble = {kind: 'e2e-order', title: 'T', body: 'B', fadeMs: 5000,
                actions: [{id: 'go', label: 'Go', primary: true, target: 'rule:mail'}]};
  Promise.all([
    q.listen('notifications', function (p) { got.n = keys(p[0]) + ' / ' + keys(p[0].actions[0]); }),
    q.listen('settings-goto', function (p) { got.g = keys(p); }),
    q.listen('notification-closed', function (p) { got.c = keys(p); })
  ]).then(function () { return q.invoke('notify', {bubble: bubble}); })
    .then(function () { return q.invoke('notifications', {}); })
    .then(function (list) { return q.invoke('notify_action', {id: list[list.length - 1].id, action: 'go'}); })
    .then(function () {
      (function poll(n) {
        if ((got.n && got.g && got.c) || n > 100) done([got.n, got.g, got.c].join(' | '));
        else setTimeout(function () { poll(n + 1); }, 50);
      })(0);
    }, function (e) { done('failed: ' + e); })")
check "the bubble events keep their keys' order up to the page" \
  '{"value":"id,kind,title,body,actions,fadeMs / id,label,primary,target | tab,term,newRule | id,kind,action"}' "$order"

wd DELETE "/session/$wd_sid" >/dev/null
if ((failures)); then
  echo "--- WebDriver log"; tail -n 20 "$e2e_work/webdriver.log"
  echo "$failures failed"
  exit 1
fi
echo "settings end to end: all checks passed"
