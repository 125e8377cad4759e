#!/usr/bin/env bash
# End to end: dragging the popover in the real program with real pointer drags
# (a press on its ground, moves in steps, the release), signed in, with an
# XEmbed tray (trayer), under the window manager given (openbox by default).
#
#   tests/e2e/drag_e2e.sh <folder holding quorvia-time and quorvia-desktop.so> [openbox|metacity]
#
# Checks: shown from the tray, the popover is attached (its placement by the
# window manager is no drag); dragged 30 px and released it stays attached and
# springs back; dragged far away it detaches while the button is held, never
# hides, and stays where it was dropped; a click on another window leaves the
# detached popover open; dragged back within 48 px it attaches while the
# button is held and snaps to its place on release, the arrow's strip clear
# again; a click on another window then hides it, and the next opening shows
# the strip clear too.
set -uo pipefail
export LC_ALL=C.UTF-8 LANG=C.UTF-8
source "$(dirname "$0")/session.sh"
usage="usage: drag_e2e.sh <bin folder> [openbox|metacity]"
export E2E_WM=${2:-openbox}

e2e_tray_start "${1:?$usage}"

stands_at() {  # stands_at WINDOW X Y: within 1 px
  local x y
  read -r x y _ _ <<<"$(window_geometry "$1")"
  near "$x" "$2" 1 && near "$y" "$3" 1
}
shot() { [[ -n ${E2E_SHOTS:-} ]] && import -window root "$E2E_SHOTS/drag-$E2E_WM-$1.png"; }
detached() { call window_detached "{}"; }

# "detached" and "window-framed" as the pages get them, in order.
wd_js "window.__ev = []; ['detached', 'window-framed'].forEach(function (n) { window.__quorvia.listen(n, function (p) { window.__ev.push(n + '=' + p); }); }); return true" >/dev/null
events() { wd_js "return window.__ev.join(' ')" | sed -n 's/.*"value":"\(.*\)".*/\1/p'; }
clear_events() { wd_js "window.__ev = []; return true" >/dev/null; }
has_event() { [[ " $(events) " == *" $1 "* ]]; }

wait_for 30 tray_icon_window || { echo "no tray icon"; cat "$e2e_work/trayer.log"; exit 1; }
icon=$(tray_icon_window)
main=$(e2e_window main)
[[ -n $main ]] || { echo "no main window"; exit 1; }
# The WebDriver window stands at the top left, away from the popover, wherever the
# window manager first put it.
xdotool windowmove --sync "$(e2e_window automation-1)" 0 0

# Presses at (X, Y) and waits until the window manager moves the popover with
# the pointer (nudging it a pixel at a time); sets off_x, off_y: the pointer's
# place on the popover.
press() {
  local k x y x0 y0
  read -r x0 y0 _ _ <<<"$(window_geometry "$main")"
  xdotool mousemove --sync "$1" "$2" mousedown 1
  for k in $(seq 1 40); do
    xdotool mousemove $(($1 + k)) "$2"
    sleep 0.1
    read -r x y _ _ <<<"$(window_geometry "$main")"
    if ((x != x0)); then off_x=$(($1 + k - x)); off_y=$(($2 - y)); return 0; fi
  done
  return 1
}
# Moves the held popover to (X, Y) in ten steps; true once it stands there.
move_to() {
  local i x y
  read -r x y _ _ <<<"$(window_geometry "$main")"
  for i in $(seq 1 10); do
    xdotool mousemove $((x + ($1 - x) * i / 10 + off_x)) $((y + ($2 - y) * i / 10 + off_y))
    sleep 0.05
  done
  wait_for 5 stands_at "$main" "$1" "$2"
}
release() { xdotool mouseup 1; }
# Every check over the next second finds the popover shown.
stays_visible() {
  local i
  for i in 1 2 3 4 5; do visible "$main" || return 1; sleep 0.2; done
}
# A click near the top left of the WebDriver window (not the popover), wherever the
# window manager placed it: a real focus loss.
click_elsewhere() {
  local x y
  read -r x y _ _ <<<"$(window_geometry "$(e2e_window automation-1)")"
  timeout 20 xdotool mousemove --sync $((x + 20)) $((y + 60)) click 1
}

# 1. Shown from the tray: attached, where it belongs.
g=$(settled_geometry "$icon") || fail "the tray icon kept moving"
read -r ix iy iw ih <<<"$g"
timeout 20 xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
wait_for 20 visible "$main" || { echo "the click on the icon did not show the popover"; exit 1; }
g=$(settled_geometry "$main") || fail "the popover's place did not settle"
read -r px py pw ph <<<"$g"
check "shown from the tray, the popover is attached" '{"value":false}' "$(detached)"
[[ $(events) != *detached=* ]] && pass "its placement by the window manager is no drag" \
  || fail "the popover's placement was taken for a drag: '$(events)'"
shot shown
# A pixel of the arrow's strip (the bottom edge, the panel being below), away
# from the arrow: the popover is transparent there, which the detached card
# covers.
strip_pixel() {
  local x y w h
  read -r x y w h <<<"$(window_geometry "$main")"
  import -window root -crop 1x1+$((x + 40))+$((y + h - 3)) txt:- 2>/dev/null | tail -n1 | awk '{print $3}'
}
clear_strip=$(strip_pixel)
strip_clear() { [[ $(strip_pixel) == "$clear_strip" ]]; }
# The ground beside the day's title, near the popover's right edge.
gx=$((pw - 60)) gy=63
clear_events

# 2. 30 px and back: attached all along, springs back on release. (Upwards:
# window managers hold a moved window back at the screen's and at other
# windows' edges.)
if press $((px + gx)) $((py + gy)); then
  move_to "$px" $((py - 30)) || fail "the popover did not follow the pointer 30 px: at $(window_geometry "$main"), from $px $py"
  check "30 px away it stays attached" '{"value":false}' "$(detached)"
  release
  if wait_for 5 has_event window-framed=false && wait_for 5 stands_at "$main" "$px" "$py"; then
    pass "released 30 px away, it springs back to its place"
  else
    fail "released 30 px away: events '$(events)', at $(window_geometry "$main"), its place $px $py"
  fi
  visible "$main" && pass "the short drag keeps it shown" || fail "the short drag hid the popover"
else
  fail "a press on the ground did not start a move"
  release
fi

# 3. Far away: detached while the button is held, never hidden, stays where dropped.
clear_events
far_x=$((px - 150)) far_y=$((py - 100))
if press $((px + gx)) $((py + gy)); then
  move_to "$far_x" "$far_y" || fail "the popover did not follow the pointer"
  visible "$main" && pass "dragged away, the popover is still shown" || fail "the popover vanished while dragged"
  wait_for 5 has_event detached=true && pass "detached while the button is held" || fail "not detached while dragged: '$(events)'"
  shot dragging
  release
  stays_visible && pass "released, the detached popover stays shown" || fail "the detached popover vanished after the release"
  wait_for 5 has_event window-framed=true || fail "no window-framed true after the drag: '$(events)'"
  check "it is detached" '{"value":true}' "$(detached)"
  stands_at "$main" "$far_x" "$far_y" && pass "it stays where it was dropped" \
    || fail "it stands at $(window_geometry "$main"), not where it was dropped ($far_x $far_y)"
else
  fail "a press on the ground did not start the second move"
  release
fi
shot detached

# 4. A click on another window leaves the detached popover open.
click_elsewhere
stays_visible && pass "a click elsewhere leaves the detached popover open" || fail "a click elsewhere hid the detached popover"

# 5. Back within 48 px: attached while held, the snap only on release.
clear_events
read -r dx dy _ _ <<<"$(window_geometry "$main")"
if press $((dx + gx)) $((dy + gy)); then
  move_to "$px" $((py - 25)) || fail "the popover did not follow the pointer back"
  wait_for 5 has_event detached=false && pass "back within 48 px it attaches while the button is held" \
    || fail "not attached back near its place: '$(events)'"
  stands_at "$main" "$px" $((py - 25)) && pass "no snap before the release" || fail "it moved before the release"
  release
  if wait_for 5 has_event window-framed=false && wait_for 5 stands_at "$main" "$px" "$py"; then
    pass "released, it snaps to its place"
  else
    fail "released near its place: events '$(events)', at $(window_geometry "$main"), its place $px $py"
  fi
  check "it is attached" '{"value":false}' "$(detached)"
  wait_for 5 strip_clear && pass "attached again, its arrow's strip is clear" \
    || fail "attached again, its arrow's strip shows $(strip_pixel), not $clear_strip"
else
  fail "a press on the ground did not start the move back"
  release
fi
shot docked

# 6. Attached, a click on another window hides it.
click_elsewhere
wait_for 10 bash -c "! xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -qx $main" \
  && pass "a click elsewhere hides the attached popover" || fail "a click elsewhere left the attached popover shown"

# 7. The next opening shows the arrow's strip clear.
for try in 1 2 3; do  # a click just after a hide is no toggle
  timeout 20 xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
  wait_for 3 visible "$main" && break
done
settled_geometry "$main" >/dev/null
wait_for 5 strip_clear && pass "shown again, its arrow's strip is clear" \
  || fail "shown again, its arrow's strip shows $(strip_pixel), not $clear_strip"

if ((failures)); then
  echo "--- standard error of the program"; tail -n 30 "$e2e_work/webdriver.log" 2>/dev/null
  echo "$failures failed"
  exit 1
fi
echo "drag end to end under $E2E_WM: all checks passed"
