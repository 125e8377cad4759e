# Sourced by the end-to-end scripts and scripts/screenshots.sh: a private X server (Xvfb) with its
# own session bus, an unlocked keyring and a window manager in a throwaway home folder, and
# WebKit's WebDriver driving windows of the real program (its test-only automation switch on).
#
#   e2e_start BIN_DIR [--no-keyring]
#                            start the session (sets DISPLAY, HOME, e2e_work, e2e_exe); with
#                            --no-keyring only the display, bus and window manager; the window
#                            manager is $E2E_WM: openbox (the default), metacity or xfwm4
#   e2e_home WORK            a throwaway home, data, config, cache and runtime folder under WORK,
#                            with nothing of the caller's bus, Wayland or keyring left (sets e2e_store)
#   e2e_workdir PREFIX       the session's folder ${TMPDIR:-/tmp}/PREFIX.XXXXXX (sets e2e_work);
#                            what is started after it goes when the script ends, however it ends
#   e2e_bus                  a session bus of its own (sets DBUS_SESSION_BUS_ADDRESS)
#   e2e_need TOOL...         exits naming the first tool that is not installed
#   e2e_sign_in              store a refresh token, so the program counts as signed in
#   e2e_tray_start BIN_DIR   the session on a 1280x800 screen with an XEmbed tray, signed in, past
#                            the walkthrough, and WebDriver on the program (the tray tests' start)
#   wd_start                 start WebDriver and a session on the program (sets wd_port, wd_sid)
#   wd_session               only the session, on a started driver; fails, the driver's answer
#                            in wd_answer, where it cannot drive the program
#   wd_stop                  end the session, the program WebDriver started, and the driver
#   wd METHOD PATH [JSON]    one WebDriver request
#   wd_js SCRIPT             run a script in the current window; prints its JSON value
#   wd_js_async SCRIPT       the same with a callback: the script calls done(value)
#   call COMMAND ARGS        run one of the program's commands from the current window
#                            (ARGS a script object); prints its JSON value, or "failed: ..."
#   e2e_trayer               start an XEmbed tray (trayer) along the screen's bottom right
#   tray_icon_window         the X window of the program's icon inside that tray
#   (and wait_for, pass, fail, check from helpers.sh)
#   e2e_db SQL               a query on the program's store file
#   e2e_window LABEL         the X window of the program's window with that label ("main",
#                            "entry", "automation-1" ...); windows share titles, not labels

# A UTF-8 locale whatever the caller's environment holds (`env -i` leaves none, and
# in the C locale gdbus and xprop print "…" as "?"); C.UTF-8 is always there.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# GTK and WebKit keep process-lifetime allocations, so a sanitizer build's
# leak report at exit says nothing about this program.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../guard.sh"
e2e_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

e2e_pids=()
# In order (the program before its driver, the display last); then tests/guard.sh ends what is
# left, what the bus started included, and removes the folder (kept with E2E_KEEP=1).
e2e_cleanup() {
  local i
  if [[ -n ${wd_driver:-} ]]; then
    for child in $(pgrep -P "$wd_driver"); do kill "$child" 2>/dev/null; done
  fi
  for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do kill "${e2e_pids[i]}" 2>/dev/null; done
  guard_sweep
  wait 2>/dev/null
}
trap e2e_cleanup EXIT

# The session's folder, ${TMPDIR:-/tmp}/PREFIX.XXXXXX (sets e2e_work). Whatever the session starts
# from here on goes when the script ends, however it ends: a SIGKILL (CTest's time limit) included.
e2e_workdir() {
  e2e_work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  if [[ ${E2E_KEEP:-0} == 1 ]]; then guard_start "$e2e_work" --keep; else guard_start "$e2e_work"; fi
}

e2e_start() {
  local wm=${E2E_WM:-openbox}
  [[ $wm == openbox || $wm == metacity || $wm == xfwm4 ]] || { echo "E2E_WM: openbox, metacity or xfwm4, not $wm"; exit 1; }
  local tools=(Xvfb dbus-daemon "$wm" xdotool xprop) keyring=1
  [[ ${2:-} == --no-keyring ]] && keyring=0
  ((keyring)) && tools+=(gnome-keyring-daemon secret-tool WebKitWebDriver curl sqlite3)
  e2e_need "${tools[@]}"
  e2e_exe=$(cd "$1" && pwd)/quorvia-time
  e2e_workdir quorvia-e2e
  local xvfb try
  # A display that Xvfb names but no client can open (seen now and then with many servers
  # starting at once) is given up for another.
  for try in 1 2 3; do
    exec 3>"$e2e_work/display"
    Xvfb -displayfd 3 -screen 0 ${E2E_SCREEN:-1280x800x24} -nolisten tcp >"$e2e_work/xvfb.log" 2>&1 &
    xvfb=$!
    e2e_pids+=($xvfb)
    exec 3>&-
    wait_for 20 test -s "$e2e_work/display" || { echo "Xvfb did not start"; cat "$e2e_work/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n1 "$e2e_work/display")"
    wait_for 10 xprop -root _NET_SUPPORTED && break
    echo "no client can open $DISPLAY of Xvfb $xvfb (try $try):" >&2
    cat "$e2e_work/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null
    ((try == 3)) && exit 1
  done
  e2e_home "$e2e_work"
  e2e_bus
  if ((keyring)); then
    printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$e2e_work/keyring.log" 2>&1 &
    e2e_pids+=($!)
  fi
  # Under many sessions starting at once a window manager now and then cannot open a display
  # that other clients open fine; it is started again.
  for try in 1 2 3 4; do
    case $wm in
      openbox) openbox >"$e2e_work/$wm.log" 2>&1 & ;;
      metacity) metacity --sm-disable --no-composite >"$e2e_work/$wm.log" 2>&1 & ;;
      xfwm4) xfwm4 --compositor=off --sm-client-disable >"$e2e_work/$wm.log" 2>&1 & ;;
    esac
    local wm_pid=$!
    e2e_pids+=($wm_pid)
    wm_wait "$wm_pid" && return 0
    echo "$wm did not start on $DISPLAY (try $try):" >&2; cat "$e2e_work/$wm.log" >&2
    # What the display was doing then, for the one who reads this.
    if kill -0 "$xvfb" 2>/dev/null; then echo "Xvfb still runs" >&2; else echo "Xvfb has ended" >&2; fi
    xprop -root _NET_SUPPORTED >&2
    ss -xlp 2>/dev/null | grep "X11-unix/X${DISPLAY#:} " >&2
    cat "$e2e_work/xvfb.log" >&2
    kill "$wm_pid" 2>/dev/null
    sleep 0.5
  done
  exit 1
}

e2e_need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)"; exit 1; }
  done
}

e2e_home() {
  export HOME=$1/home
  export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
  export XDG_RUNTIME_DIR=$1/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY WAYLAND_SOCKET WAYLAND_DEBUG GDK_BACKEND GNOME_KEYRING_CONTROL
  e2e_store=$XDG_DATA_HOME/ai.norvix.quorvia.time/time.sqlite
}

e2e_bus() {
  dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 \
    4>"$e2e_work/bus-address" 5>"$e2e_work/bus-pid" || { echo "no session bus"; exit 1; }
  e2e_pids+=($(cat "$e2e_work/bus-pid"))
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$e2e_work/bus-address")
}

secrets_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}

# The refresh token item the program looks for; its value is never used by these scripts.
e2e_sign_in() {
  wait_for 20 secrets_up || { echo "no Secret Service"; cat "$e2e_work/keyring.log"; exit 1; }
  printf 'e2e-refresh-token' | secret-tool store --label='Quorvia Time' \
    service ai.norvix.quorvia.time account refresh_token
}

e2e_tray_start() {
  E2E_SCREEN=1280x800x24 e2e_start "$1"
  e2e_trayer
  e2e_sign_in
  wd_start
  call setting_set "{key: 'onboarding_done', value: '1'}" >/dev/null
}

wd() {
  curl -s -m 60 -X "$1" "http://127.0.0.1:$wd_port$2" -H 'Content-Type: application/json' ${3:+-d "$3"}
}

json_string() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

wd_js() {
  wd POST "/session/$wd_sid/execute/sync" "{\"script\":$(json_string "$1"),\"args\":[]}"
}

wd_js_async() {
  wd POST "/session/$wd_sid/execute/async" \
    "{\"script\":$(json_string "var done = arguments[arguments.length - 1]; $1"),\"args\":[]}"
}

call() {
  wd_js_async "window.__quorvia.invoke('$1', $2).then(function (v) { done(v); }, function (e) { done('failed: ' + e); })"
}

# The fake service on a free port, and the program pointed at it under the automation switch:
# sets `origin`; `fake METHOD PATH [BODY]` calls it.
e2e_fake_service() {
  command -v node >/dev/null || { echo "missing node"; exit 1; }
  coproc FAKE { exec node "$e2e_here/../fake-service/server.mjs" --port 0; }
  e2e_pids+=($FAKE_PID)
  local line
  read -r -t 20 line <&"${FAKE[0]}"
  local port=${line#listening }
  [[ $port =~ ^[0-9]+$ ]] || { echo "the fake service did not start: $line"; exit 1; }
  origin=http://127.0.0.1:$port
  export QUORVIA_TIME_SERVICE_ORIGIN=$origin
}
fake() { curl -s -m 20 -X "$1" "$origin$2" -H 'Content-Type: application/json' ${3:+-d "$3"}; }

# For the pages of a session's WebDriver windows ($origin: the fake service's).
js() { wd_js_async "$1"; }
go() {  # go HANDLE PAGE: shows the page in that WebDriver window and waits for its screen
  wd POST "/session/$wd_sid/window" "{\"handle\":\"$1\"}" >/dev/null
  wd POST "/session/$wd_sid/url" "{\"url\":\"app://localhost/index.html?$2&service=$origin\"}" >/dev/null
  js "(function poll(n) { if (document.querySelector('#root main') || n > 200) done(true); else setTimeout(function () { poll(n + 1); }, 50); })(0)" >/dev/null
}
to() { wd POST "/session/$wd_sid/window" "{\"handle\":\"$1\"}" >/dev/null; }
click() {  # click SELECTOR [TEXT]: the first element (with that text) in the current window
  js "var all = document.querySelectorAll('$1'); for (var i = 0; i < all.length; i++) if (!'${2:-}' || all[i].textContent.trim() === '${2:-}') { all[i].click(); return done(true); } done(false);"
}

wd_start() {
  wd_launch "$e2e_work/webdriver.log" || { echo "WebDriver did not start"; cat "$e2e_work/webdriver.log"; exit 1; }
  e2e_pids+=($wd_driver)
  wd_session || { echo "WebDriver could not drive a window of the program: $wd_answer"; exit 1; }
}

wd_session() {
  wd_answer=$(wd POST /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$e2e_exe\",\"args\":[]}}}}")
  wd_sid=$(sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p' <<<"$wd_answer")
  [[ -n $wd_sid ]] || return 1
  wait_for 30 bash -c "curl -s http://127.0.0.1:$wd_port/session/$wd_sid/url | grep -q app://localhost/"
}

# The program is found as the driver's child, so it is ended while the driver still runs.
wd_stop() {
  [[ -n ${wd_driver:-} ]] || return 0
  local driver=$wd_driver child
  [[ -n ${wd_sid:-} ]] && wd DELETE "/session/$wd_sid" >/dev/null
  for child in $(pgrep -P "$driver"); do kill "$child" 2>/dev/null; done
  wait_for 20 bash -c "! pgrep -P $driver"
  kill "$driver" 2>/dev/null
  wait "$driver" 2>/dev/null
  wd_driver= wd_sid=
}

# The program may be writing: a read waits for its lock instead of failing at once.
e2e_db() { sqlite3 -readonly -cmd '.timeout 5000' "$e2e_store" "$1"; }

# GTK gives each window its label as the window role.
e2e_window() {
  local w
  for w in $(xdotool search --name '.*' 2>/dev/null); do
    if [[ $(xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null) == *"= \"$1\"" ]]; then echo "$w"; return 0; fi
  done
  return 1
}

e2e_trayer() {
  command -v trayer >/dev/null || { echo "missing trayer (scripts/deps.sh installs it)"; exit 1; }
  trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
    --SetPartialStrut true --transparent false >"$e2e_work/trayer.log" 2>&1 &
  e2e_pids+=($!)
}

# The program's one small mapped window: its icon inside the tray.
tray_icon_window() {
  local w x y iw ih
  for w in $(xdotool search --onlyvisible --classname '^ai\.norvix\.quorvia\.time$' 2>/dev/null); do
    read -r x y iw ih <<<"$(window_geometry "$w")"
    if ((iw > 1 && iw <= 64 && ih <= 64)); then echo "$w"; return 0; fi
  done
  return 1
}
