#!/usr/bin/env bash
# End to end: the web screens in the real program's WebKit, where a page test cannot look:
# the keyboard in the program's own walkthrough window, the entry form's layout and keys, signed
# in, on a private X server under the window manager given (openbox by default).
#
#   tests/e2e/screens_e2e.sh <folder holding quorvia-time and quorvia-desktop.so> [openbox|metacity|xfwm4]
#
# Checks: the walkthrough that a signed-in person meets at the first start goes through its five
# steps on Enter alone (real key presses, XTEST) and closes; in an entry form as wide as the entry
# window, a company name too long for the project box gives way, and the project's name is shown
# whole; Enter twice at once on that box keeps the entry's project; 1,5 typed as its time is 1.5.
set -uo pipefail
source "$(dirname "$0")/session.sh"
usage="usage: screens_e2e.sh <bin folder> [openbox|metacity|xfwm4]"
export E2E_WM=${2:-openbox}

e2e_start "${1:?$usage}"
# Signed in and the walkthrough not done: the program opens it as it starts.
e2e_sign_in
wd_start

shot() { import -window "$1" "$e2e_work/$2.png" 2>/dev/null; }
differs() { shot "$1" now && ! cmp -s "$e2e_work/$2.png" "$e2e_work/now.png"; }
settled() {  # settled WINDOW: waits until two pictures in a row agree; leaves the last as "before"
  local _
  for _ in $(seq 50); do shot "$1" before; sleep 0.2; differs "$1" before || return 0; done
  return 1
}
active_is() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }
shown() { xdotool search --onlyvisible --name '^Get Started$' 2>/dev/null | head -n1; }

# 1. The walkthrough, with nothing but Enter.
if wait_for 30 shown; then
  walk=$(shown)
  wait_for 10 active_is "$walk" || fail "the walkthrough did not take the focus"
  settled "$walk" || fail "the walkthrough kept changing"
  for step in 1 2 3 4; do
    xdotool key Return
    if wait_for 10 differs "$walk" before; then pass "Enter on step $step goes on"
    else fail "Enter on step $step did nothing"; break; fi
    settled "$walk" || fail "step $((step + 1)) kept changing"
  done
  xdotool key Return
  if wait_for 20 bash -c "! xdotool search --onlyvisible --name '^Get Started\$' | grep -qx $walk"; then
    pass "Enter on the last step finishes the walkthrough"
  else fail "the walkthrough is still open after five Enters"; fi
  check "finishing is stored" 1 "$(e2e_db "SELECT value FROM meta WHERE key = 'setting:onboarding_done'")"
else
  fail "no walkthrough at the start"
fi

# WebDriver's own window shows the screens from here on.
page() {  # page WINDOW_PARAMETER WIDTH HEIGHT SELECTOR: shows the screen and waits for SELECTOR
  wd POST "/session/$wd_sid/url" "{\"url\":\"app://localhost/index.html?window=$1\"}" >/dev/null
  wd POST "/session/$wd_sid/window/rect" "{\"width\":$2,\"height\":$3}" >/dev/null
  wd_js_async "(function poll(n) { if (document.querySelector('$4')) done(true); else if (n > 200) done(false); else setTimeout(function () { poll(n + 1); }, 50); })(0)"
}

# 2. A long company in the project box, at the entry window's width (the popover's 410 and 160).
call cache_put "{kind: 'project', rows: [{id: 'p1', label: 'Website relaunch',
  sub: 'Internationale Handelsgesellschaft für Maschinenbau und Anlagentechnik mbH'},
  {id: 'p2', label: 'Mobile app', sub: 'Acme'}]}" >/dev/null
call show_entry_form "{payload: JSON.stringify({day: '2025-03-05', isToday: false,
  initial: {project_id: 'p1', activity_id: null, notes: '', seconds: 5400}})}" >/dev/null
page entry 570 500 '.combo-value .combo-label' >/dev/null
fit=$(wd_js "var v = document.querySelector('.combo-value'), box = v.getBoundingClientRect();
  var name = v.querySelector('.combo-label'), company = v.querySelector('.combo-sub');
  var r = name.getBoundingClientRect();
  var inside = Math.max(0, Math.min(box.right, r.right) - Math.max(box.left, r.left));
  return [r.left >= box.left && r.right <= box.right + 0.5 ? 'name inside' : 'name shows ' + Math.round(inside) + ' of ' + Math.round(r.width) + ' px',
          name.scrollWidth <= name.clientWidth ? 'name whole' : 'name shortened',
          company.getBoundingClientRect().width > 0 ? 'company shown' : 'company gone'].join(', ');")
check "the company gives way to the project's name" '{"value":"name inside, name whole, company shown"}' "$fit"

# 3. Enter twice at once on the project box (real key presses): the list opens on the entry's own
# project, not on its first row ("Mobile app"), so the second Enter keeps it.
ready=$(wd_js "window.__enters = 0; window.addEventListener('keydown', function (e) { if (e.key === 'Enter') window.__enters++; }, true);
  return document.activeElement === document.querySelector('.combo');")
check "the entry form has the focus on its project box" '{"value":true}' "$ready"
timeout 10 xdotool windowactivate --sync "$(e2e_window automation-1)" 2>/dev/null
xdotool key Return Return
kept=$(wd_js_async "(function poll(n) {
  if ((window.__enters === 2 && !document.querySelector('.combo-panel')) || n > 200)
    done(window.__enters + ' Enter, ' + document.querySelector('.combo-value .combo-label').textContent);
  else setTimeout(function () { poll(n + 1); }, 50); })(0)")
check "a double Enter keeps the entry's project" '{"value":"2 Enter, Website relaunch"}' "$kept"

# 4. A time typed with a decimal comma.
wd_js "var t = document.querySelector('.entry-popup-time'); t.focus(); t.select(); return true;" >/dev/null
xdotool type --delay 50 '1,5'
typed=$(wd_js_async "(function poll(n) { var v = document.querySelector('.entry-popup-time').value;
  if (v.length >= 3 || n > 200) done(v); else setTimeout(function () { poll(n + 1); }, 50); })(0)")
check "1,5 typed as a time reads 1.5" '{"value":"1.5"}' "$typed"

if ((failures)); then
  echo "--- standard error of the program"; tail -n 30 "$e2e_work/webdriver.log" 2>/dev/null
  echo "$failures failed"
  exit 1
fi
echo "screens end to end under $E2E_WM: all checks passed"
