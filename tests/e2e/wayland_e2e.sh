#!/usr/bin/env bash
# End to end: the real program in a Wayland session, on a headless weston of
# its own with its own bus, runtime folder and home folder.
#
#   tests/e2e/wayland_e2e.sh <folder holding quorvia-time and quorvia-desktop.so> <sni_watcher>
#
# With XWayland (WAYLAND_DISPLAY and DISPLAY both set; the program started by
# WebDriver): its windows are X11 windows on the XWayland display, neither it
# nor its web processes speak Wayland, its key grabs are taken there, the
# foreground window can be read and screenshots are not offered (XWayland
# keeps no picture of its screen), and a second start hands over to it. With no X display at all
# (only WAYLAND_DISPLAY): it starts on Wayland and opens its window, says on
# standard error that the shortcuts cannot be registered, hands a second start
# over, shows its tray item to a StatusNotifier host that comes after it, and
# quits from that item's menu with exit code 0.
set -uo pipefail
# The home, bus, WebDriver and checks come from session.sh; the display is weston's, started here.
source "$(dirname "$0")/session.sh"
bin=${1:?usage: wayland_e2e.sh <bin folder> <sni_watcher>}
watcher_exe=${2:?usage: wayland_e2e.sh <bin folder> <sni_watcher>}
e2e_need weston Xwayland dbus-daemon xdotool xprop gdbus WebKitWebDriver curl
e2e_exe=$(cd "$bin" && pwd)/quorvia-time
e2e_workdir quorvia-wayland
work=$e2e_work
e2e_home "$work"
unset DISPLAY

# Weston on its headless backend, drawing with pixman; XWayland starts when the
# first X client connects, on the display weston names in its log.
weston --backend=headless-backend.so --use-pixman --width=1280 --height=800 --no-config \
  --socket=wayland-e2e --xwayland --log="$work/weston.log" >"$work/weston.out" 2>&1 &
e2e_pids+=($!)
xwayland_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n1; }
wait_for 30 test -S "$XDG_RUNTIME_DIR/wayland-e2e" && wait_for 30 test -n "$(xwayland_display)" ||
  { echo "weston did not start"; cat "$work/weston.log" "$work/weston.out"; exit 1; }
x_display=$(xwayland_display)
export WAYLAND_DISPLAY=wayland-e2e

e2e_bus

instance_gone() {
  [[ -z $(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:ai.norvix.quorvia.time 2>/dev/null) ]]
}
alive() { kill -0 "$1" 2>/dev/null; }
second_start() {  # exit code of a second start, which hands over to the first
  timeout 30 "$e2e_exe" >>"$work/second.out" 2>&1
}
value_of() { sed -n 's/.*"value":\(.*\)}$/\1/p'; }

# 1. With XWayland, the program started by WebDriver. Every Wayland request
# that a process of the program sends shows on its standard error, which is
# WebDriver's log (the web processes inherit it too).
export DISPLAY=$x_display
WAYLAND_DEBUG=1 wd_start
if wait_for 60 e2e_window welcome; then pass "the welcome window is an X11 window on the XWayland display"
else fail "no welcome window on the XWayland display"; fi
for label in main notify; do
  if e2e_window "$label" >/dev/null; then pass "the \"$label\" window is on the XWayland display"
  else fail "no \"$label\" window on the XWayland display"; fi
done
# GDK in a web process names its own X window after the process: the web
# process has opened its display, and it is the XWayland one.
web_process_on_x() { xdotool search --name '^WebKitWebProcess$' >/dev/null 2>&1; }
if wait_for 30 web_process_on_x; then pass "the web process opens the XWayland display"
else fail "no web process on the XWayland display"; fi
if grep -q 'wl_display@' "$work/webdriver.log"; then
  fail "a process of the program speaks Wayland: $(grep -m1 'wl_display@' "$work/webdriver.log")"
else pass "neither the program nor its web processes open the Wayland display"; fi
if grep -q 'could not be registered' "$work/webdriver.log"; then
  fail "the shortcuts were refused: $(grep -m1 'could not be registered' "$work/webdriver.log")"
else pass "both shortcuts are grabbed on the XWayland display"; fi
# XWayland shows X11 windows to the probes, but keeps no picture of its screen.
support=$(call activity_support '{}' | value_of)
[[ $support == *'"foreground":true'* ]] && pass "the foreground window is read on XWayland" ||
  fail "activity support on XWayland: $support"
check "screenshots are not offered on XWayland" false "$(call shot_support '{}' | value_of)"
check "a second start hands over to the running program" 0 "$(second_start; echo $?)"
check "the program answers after the second start" true "$(wd_js 'return true' | value_of)"
wd_stop
wait_for 20 instance_gone || fail "the program did not end with its WebDriver session"
unset DISPLAY

# 2. Wayland alone: no X display at all.
WAYLAND_DEBUG=1 "$e2e_exe" >"$work/wl.out" 2>"$work/wl.err" &
program=$!
e2e_pids+=($program)
shortcuts_refused() { grep -q "global hotkey Ctrl+Alt+T could not be registered: cannot open the X display" "$work/wl.err"; }
if wait_for 60 shortcuts_refused; then pass "standard error says that the shortcuts cannot be registered without X"
else fail "no word on the shortcuts: $(tail -n 5 "$work/wl.err")"; fi
welcome_on_wayland() { grep -q 'xdg_toplevel@[0-9]*\.set_title("Welcome")' "$work/wl.err"; }
if wait_for 30 welcome_on_wayland; then pass "the welcome window opens on the Wayland compositor"
else fail "no welcome window on the Wayland compositor"; fi
check "a second start without X hands over to the running program" 0 "$(second_start; echo $?)"
alive "$program" && pass "the program runs on Wayland without X" || fail "the program ended on Wayland: $(tail -n 5 "$work/wl.err")"
"$watcher_exe" >"$work/watcher.out" 2>&1 &
e2e_pids+=($!)
wait_for 10 grep -q watching "$work/watcher.out" || fail "the watcher did not start"
if wait_for 30 grep -q '^item ' "$work/watcher.out"; then pass "the tray item registers with a host that comes after the program"
else fail "no tray item for the StatusNotifier host"; fi
read -r _ service path <<<"$(grep '^item ' "$work/watcher.out" | head -n1)"
menu_path=$(gdbus call --session -t 20 --dest "$service" --object-path "$path" --method org.freedesktop.DBus.Properties.Get \
  org.kde.StatusNotifierItem Menu 2>/dev/null | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
layout=$(gdbus call --session -t 20 --dest "$service" --object-path "${menu_path:-/}" --method com.canonical.dbusmenu.GetLayout \
  -- 0 -1 "['label']" 2>/dev/null)
quit_id=$(grep -o "([0-9]*, {'label': <'Quit Quorvia Time'>" <<<"$layout" | sed 's/(\([0-9]*\),.*/\1/')
if [[ -n $quit_id ]]; then
  gdbus call --session -t 20 --dest "$service" --object-path "$menu_path" --method com.canonical.dbusmenu.Event \
    -- "$quit_id" clicked '<"">' 0 >/dev/null
  if wait_for 30 bash -c "! kill -0 $program"; then
    wait "$program"
    check "the menu's Quit ends the program with exit code 0" 0 "$?"
  else
    fail "the menu's Quit did not end the program"
  fi
else
  fail "no Quit item in the tray menu: $layout"
fi

if ((failures)); then
  # Without the protocol lines that WAYLAND_DEBUG adds.
  echo "--- standard error with XWayland"; grep -av '^\[[0-9. ]*\]\|^\s*$' "$work/webdriver.log" | tail -n 20
  echo "--- standard error on Wayland alone"; grep -av '^\[[0-9. ]*\]\|^\s*$' "$work/wl.err" | tail -n 20
  echo "$failures failed"
  exit 1
fi
echo "wayland end to end: all checks passed"
