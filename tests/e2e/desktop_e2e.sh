#!/usr/bin/env bash
# End to end: the real program on a private X server (Xvfb) with its own
# session bus and a window manager, in a throwaway home folder.
#
#   tests/e2e/desktop_e2e.sh <folder holding quorvia-time and quorvia-desktop.so>
#
# Checks: the program starts and its pages' scripts run (served from its own
# scheme under the content-security policy), pages whose web process is
# killed are loaded again, the welcome window opens when
# nobody is signed in, and a second start hands over and exits 0 (and brings
# up the popover). Failed starts are start_e2e.sh's.
set -uo pipefail
source "$(dirname "$0")/session.sh"

# A private display, bus and window manager.
e2e_start "${1:?usage: desktop_e2e.sh <bin folder>}" --no-keyring
exe=$e2e_exe work=$e2e_work

window_named() { xdotool search --name "$1"; }
visible_window_named() { xdotool search --onlyvisible --name "$1"; }

# 0. The page under the policy, read through WebKit's WebDriver in a window of
# the program's own origin (the program's test-only automation switch on).
page_check() {  # page_check NAME SCRIPT [sync|async]: the script must answer true
  local answer
  answer=$(wd POST "/session/$wd_sid/execute/${3:-sync}" "{\"script\":\"$2\",\"args\":[]}")
  if [[ $answer == '{"value":true}' ]]; then pass "$1"; else fail "$1 ($answer)"; fi
}
# WebDriver (webkit2gtk-driver) that is missing, does not start or cannot drive the
# program is a failure: scripts/deps.sh installs it.
if ! command -v WebKitWebDriver >/dev/null || ! command -v curl >/dev/null; then
  fail "WebKitWebDriver or curl is not installed (scripts/deps.sh installs them)"
elif ! wd_launch "$work/webdriver.log"; then
  fail "WebDriver did not start: $(tail -n 5 "$work/webdriver.log")"
else
  e2e_pids+=($wd_driver)
  if wd_session; then
    page_check "the page comes from the program's own scheme" \
      "return location.href.startsWith('app://localhost/') && document.title === 'Quorvia Time'"
    page_check "the page's module script ran" \
      "return document.getElementById('root').childElementCount > 0"
    page_check "the page reaches the native side" "return typeof window.__quorvia === 'object'"
    page_check "an injected inline script is refused by the policy" \
      "var done = arguments[arguments.length - 1], seen = false; document.addEventListener('securitypolicyviolation', function (e) { if (e.violatedDirective.indexOf('script-src') === 0) seen = true; }); var s = document.createElement('script'); s.textContent = 'window.__injected = 1'; document.head.appendChild(s); setTimeout(function () { done(seen && window.__injected === undefined); }, 500)" async
    # The web process of the program's own windows is killed: each of their
    # pages is loaded again in a new one, noted on standard error. (WebDriver
    # ends its session when a page it drives crashes, so the driven window,
    # which has a web process of its own, is left alone and must stay usable.)
    program=$(pgrep -P "$wd_driver" -x quorvia-time | head -n1)
    web_of() { for p in $(pgrep -P "${program:-0}"); do [[ $(cat /proc/$p/comm 2>/dev/null) == WebKitWebProces* ]] && echo "$p"; done; }
    before=$(web_of)
    oldest=$(ps -o pid= --sort=start_time -p "$(tr '\n' , <<<"$before" | sed 's/,$//')" 2>/dev/null | head -n1 | tr -d ' ')
    if [[ -n $oldest ]] && kill -KILL "$oldest"; then
      if wait_for 40 bash -c "grep -q 'window \`main\` ended; reloading its page' '$work/webdriver.log'"; then
        pass "an ended web process is noted on standard error"
      else fail "no note of the ended web process"; fi
      if grep -q 'window `automation-' "$work/webdriver.log"; then fail "the driven window's web process was the one killed"; fi
      new_web() { comm -13 <(sort <<<"$before") <(web_of | sort) | grep -q .; }
      if wait_for 40 new_web; then pass "the pages are loaded again in a new web process"
      else fail "no new web process for the reloaded pages"; fi
      page_check "the driven page keeps working" "return typeof window.__quorvia === 'object'"
      kill -0 "$program" 2>/dev/null && pass "the program outlives its web process" || fail "the program ended with its web process"
    else
      fail "no web process of the program found to end (program ${program:-none})"
    fi
  else
    fail "WebDriver could not drive a window of the program: $wd_answer"
  fi
  wd_stop
fi

# 1. The first start, signed out.
"$exe" >"$work/first.out" 2>"$work/first.err" &
first=$!
e2e_pids+=($first)
if wait_for 40 visible_window_named '^Welcome$'; then pass "the welcome window opens when signed out"
else fail "no welcome window"; fi
if visible_window_named '^Quorvia Time$' >/dev/null 2>&1; then fail "the popover shows at start"
else pass "the popover stays hidden at start"; fi
if kill -0 "$first" 2>/dev/null; then pass "the program is running"; else fail "the program ended"; fi

# The show/hide shortcut, signed out, brings the welcome window back.
if grep -q 'could not be registered' "$work/first.err"; then
  fail "a global shortcut was refused: $(grep 'could not be registered' "$work/first.err" | head -n1)"
else
  id=$(xdotool search --onlyvisible --name '^Welcome$' | head -n1)
  xdotool windowactivate --sync "$id" key alt+F4 2>/dev/null
  if wait_for 20 bash -c "! xdotool search --onlyvisible --name '^Welcome$'"; then
    xdotool key ctrl+shift+e
    if wait_for 20 visible_window_named '^Welcome$'; then pass "the show/hide shortcut opens welcome when signed out"
    else fail "the show/hide shortcut did nothing"; fi
  else
    fail "the welcome window did not close"
  fi
fi

# 2. A second start hands over and ends with 0; the popover comes up.
timeout 30 "$exe" >"$work/second.out" 2>"$work/second.err"
code=$?
if ((code == 0)); then pass "a second start exits 0"; else fail "a second start exited $code"; fi
if wait_for 20 visible_window_named '^Quorvia Time$'; then pass "the second start brings up the popover"
else fail "the popover did not come up"; fi
if kill -0 "$first" 2>/dev/null; then pass "the first instance keeps running"
else fail "the first instance ended"; fi

# 3. Quit.
kill -TERM "$first"
if wait_for 20 bash -c "! kill -0 $first"; then pass "the program quits on request"
else fail "the program did not quit"; fi
wait "$first" 2>/dev/null

if ((failures)); then
  echo "--- first start, standard error"; tail -n 30 "$work/first.err"
  echo "0 passed, $failures failed"
  exit 1
fi
echo "desktop end to end: all checks passed"
