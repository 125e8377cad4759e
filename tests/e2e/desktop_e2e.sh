#!/usr/bin/env bash
# End to end: the real program on a private X server (Xvfb) with its own
# session bus and a window manager, in a throwaway home folder.
#
#   tests/e2e/desktop_e2e.sh <folder holding quorvia-time and quorvia-desktop.so>
#
# Checks: the program starts and its pages' scripts run (served from its own
# scheme under the content-security policy), pages whose web process is
# killed are loaded again, the welcome window opens when
# nobody is signed in, a second start hands over and exits 0 (and brings up
# the popover), and a data folder that cannot be made ends the start with 101.
set -uo pipefail
source "$(dirname "$0")/helpers.sh"

# GTK and WebKit keep process-lifetime allocations, so a sanitizer build's
# leak report at exit says nothing about this program.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

bin_dir=$(cd "${1:?usage: desktop_e2e.sh <bin folder>}" && pwd)
exe=$bin_dir/quorvia-time
work=$(mktemp -d /tmp/quorvia-e2e.XXXXXX)
pids=()

cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

# Polls `cmd` for up to `secs` seconds.
wait_for() {
  local secs=$1; shift
  local end=$((SECONDS + secs))
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

for tool in Xvfb dbus-daemon openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)"; exit 1; }
done

# A private display, bus and window manager.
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
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 \
  4>"$work/bus-address" 5>"$work/bus-pid" || { echo "no session bus"; exit 1; }
pids+=($(cat "$work/bus-pid"))
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_wait || { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }

window_named() { xdotool search --name "$1"; }
visible_window_named() { xdotool search --onlyvisible --name "$1"; }

# 0. The page under the policy, read through WebKit's WebDriver in a window of
# the program's own origin (the program's test-only automation switch on).
wd() {  # wd METHOD PATH [JSON]
  curl -s -m 60 -X "$1" "http://127.0.0.1:$wd_port$2" -H 'Content-Type: application/json' ${3:+-d "$3"}
}
page_check() {  # page_check NAME SCRIPT [sync|async]: the script must answer true
  local answer
  answer=$(wd POST "/session/$sid/execute/${3:-sync}" "{\"script\":\"$2\",\"args\":[]}")
  if [[ $answer == '{"value":true}' ]]; then pass "$1"; else fail "$1 ($answer)"; fi
}
if command -v WebKitWebDriver >/dev/null && command -v curl >/dev/null; then
  wd_launch "$work/webdriver.log" || { echo "WebDriver did not start"; cat "$work/webdriver.log"; }
  driver=$wd_driver
  [[ -n $driver ]] && pids+=($driver)
  session=$(wd POST /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$exe\",\"args\":[]}}}}")
  sid=$(sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p' <<<"$session")
  if [[ -n $sid ]]; then
    wait_for 20 bash -c "curl -s http://127.0.0.1:$wd_port/session/$sid/url | grep -q app://localhost/"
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
    program=$(pgrep -P "$driver" -x quorvia-time | head -n1)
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
    wd DELETE "/session/$sid" >/dev/null
  else
    echo "skip: WebDriver could not drive a window of the program: $session"
  fi
  for child in $(pgrep -P "$driver"); do kill "$child" 2>/dev/null; done
  kill "$driver" 2>/dev/null
  wait "$driver" 2>/dev/null
  wait_for 20 bash -c "! pgrep -P $driver"
fi

# 1. The first start, signed out.
"$exe" >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=($first)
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

# 4. A data folder that cannot be made ends the start with 101 and its reason.
: >"$work/blocker"
XDG_DATA_HOME=$work/blocker/data timeout 60 "$exe" >"$work/third.out" 2>"$work/third.err"
code=$?
if ((code == 101)); then pass "an unusable data folder exits 101"; else fail "an unusable data folder exited $code"; fi
if grep -q '^Failed to setup app: ' "$work/third.err"; then pass "the reason is on standard error"
else fail "no 'Failed to setup app' line"; cat "$work/third.err"; fi

if ((failures)); then
  echo "--- first start, standard error"; tail -n 30 "$work/first.err"
  echo "0 passed, $failures failed"
  exit 1
fi
echo "desktop end to end: all checks passed"
