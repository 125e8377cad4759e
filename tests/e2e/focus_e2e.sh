#!/usr/bin/env bash
# End to end: the keyboard and the focus in the real program, signed in, with
# an XEmbed tray (trayer), under the window manager given (openbox by default),
# with real key presses (XTEST).
#
#   tests/e2e/focus_e2e.sh <folder holding quorvia-time and quorvia-desktop.so> [openbox|metacity|xfwm4]
#
# Checks: a tap on the popover's ground (the press and the release sent at
# once, as a touchpad's tap-to-click does, or a click with no pause) is a click, attached and detached:
# the popover does not follow the pointer afterwards and the show/hide
# shortcut works; the entry window opens with the focus in its first field, so a
# letter typed at once reaches the form; when Escape closes it the focus goes
# back to the popover, which then hides on a click elsewhere; detached through
# the tray menu and focused, the popover hides on the show/hide shortcut and
# comes back focused on the next press, again and again, and the entry form
# opened on it stands within its frame; every window is asked for with a
# time (metacity logs a request without one); GTK writes no critical message.
set -uo pipefail
source "$(dirname "$0")/session.sh"
usage="usage: focus_e2e.sh <bin folder> [openbox|metacity|xfwm4]"
export E2E_WM=${2:-openbox}

e2e_tray_start "${1:?$usage}"
# A tracker setting brings the tray menu's items up to date with the walkthrough's end.
call setting_set "{key: 'tracker_enabled', value: '1'}" >/dev/null

hidden() { ! visible "$1"; }
active_is() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }
detached() { call window_detached "{}"; }

wait_for 30 tray_icon_window || { echo "no tray icon"; cat "$e2e_work/trayer.log"; exit 1; }
icon=$(tray_icon_window)
main=$(e2e_window main)
[[ -n $main ]] || { echo "no main window"; exit 1; }
# The WebDriver window stands at the top left, away from the popover, wherever the
# window manager first put it.
xdotool windowmove --sync "$(e2e_window automation-1)" 0 0
g=$(settled_geometry "$icon") || fail "the tray icon kept moving"
read -r ix iy iw ih <<<"$g"

shot() { import -window "$1" "$e2e_work/$2.png" 2>/dev/null; }
differs() { shot "$1" now && ! cmp -s "$e2e_work/$2.png" "$e2e_work/now.png"; }
# A click near the top left of the WebDriver window, wherever the window manager placed it.
click_elsewhere() {
  local x y
  read -r x y _ _ <<<"$(window_geometry "$(e2e_window automation-1)")"
  timeout 20 xdotool mousemove --sync $((x + 20)) $((y + 60)) click 1
}
stands_at() { [[ $(window_geometry "$1") == "$2" ]]; }
# A tap on the ground beside the day's title, then the pointer 150 px to the
# left in steps. A window manager asked for a move after the release would
# move the popover with it, and hold the keyboard from the shortcut.
# tap_ground XDOTOOL_WORDS: the press and release at once, or a click with no pause.
tap_ground() {
  local x y w h k
  read -r x y w h <<<"$(settled_geometry "$main")"
  xdotool mousemove --sync $((x + w - 60)) $((y + 63)) $1
  for k in $(seq 1 15); do xdotool mousemove $((x + w - 60 - 10 * k)) $((y + 63)); sleep 0.02; done
}
# Clicks the tray icon until the popover shows (a click just after a hide is no toggle).
show_from_icon() {
  local try
  for try in 1 2 3; do
    timeout 20 xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
    wait_for 3 visible "$main" && return 0
  done
  return 1
}

# 0. Attached, a click with no pause on the ground is a click: the popover stays, and the
# shortcut hides it.
show_from_icon || { echo "the click on the icon did not show the popover"; exit 1; }
place=$(settled_geometry "$main")
wait_for 10 active_is "$main" || fail "the popover did not take the focus"
tap_ground "click 1"
stands_at "$main" "$place" && pass "attached, the popover does not follow the pointer after a tap" \
  || fail "attached, after a tap the popover moved from $place to $(window_geometry "$main")"
xdotool key ctrl+shift+e
if wait_for 10 hidden "$main"; then pass "after a tap on the attached popover the shortcut hides it"
else fail "after a tap on the attached popover the shortcut did nothing"; fi
# A move still under way ends with a click.
visible "$main" && timeout 20 xdotool click 1

# 1. The entry window opens with the focus in its first field: a typed letter
# reaches the form (its project list opens on it). Escape closes the list, then
# the form, and the focus goes back to the popover.
show_from_icon || { echo "the click on the icon did not show the popover"; exit 1; }
read -r mx my mw mh <<<"$(settled_geometry "$main")"
wait_for 10 active_is "$main" || fail "the popover did not take the focus"
# "+ Add" stands at the popover's bottom left.
timeout 20 xdotool mousemove --sync $((mx + 55)) $((my + mh - 37)) click 1
entry_window() { xdotool search --onlyvisible --name '^New Time Entry$' 2>/dev/null | head -n1; }
wait_for 20 entry_window || fail "no entry window"
entry=$(entry_window)
if [[ -n $entry ]]; then
  wait_for 10 active_is "$entry" || fail "the entry window did not take the focus"
  settled_geometry "$entry" >/dev/null
  # The form stands still once drawn: the same picture twice in a row.
  for _ in $(seq 50); do shot "$entry" before; sleep 0.2; differs "$entry" before || break; done
  xdotool type q
  if wait_for 5 differs "$entry" before; then pass "a letter typed at once reaches the entry form"
  else fail "a letter typed at once is lost"; fi
  xdotool key Escape
  sleep 0.3
  xdotool key Escape
  if wait_for 10 bash -c "! xdotool search --onlyvisible --name '^New Time Entry$' | grep -qx $entry"; then
    pass "Escape closes the entry form"
  else fail "Escape did not close the entry form"; fi
  if wait_for 10 active_is "$main"; then pass "the focus goes back to the popover"
  else fail "the focus went to $(xdotool getactivewindow 2>/dev/null), not to the popover"; fi
  click_elsewhere
  if wait_for 10 hidden "$main"; then pass "a click elsewhere then hides the popover"
  else fail "after the entry form, a click elsewhere left the popover open"; fi
fi

# Every window the program brought up so far (the walkthrough at the start,
# which no event asked for, the popover, the entry form) was asked for with a
# time: metacity names the client that asks without one.
if grep -q "with a timestamp of 0" "$e2e_work/$E2E_WM.log"; then
  fail "a window was asked for with no time: $(grep -m1 'with a timestamp of 0' "$e2e_work/$E2E_WM.log")"
else pass "every window was asked for with a time"; fi

# 2. Detached from the tray menu ("Detach Window", the menu's second item).
menu_window() {  # the open tray menu's window; fails when there is none
  xdotool search --onlyvisible --classname '^ai\.norvix\.quorvia\.time$' 2>/dev/null | grep -vx -e "$icon" -e "$main" | grep -m1 .
}
is_detached() { visible "$main" && [[ $(detached) == '{"value":true}' ]]; }
# Keys pressed before the open menu has taken the keyboard go elsewhere: the menu
# is opened again (at most three times) until its choice is seen.
for try in 1 2 3; do
  timeout 20 xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 3
  wait_for 10 menu_window || { fail "the tray menu did not open"; break; }
  settled_geometry "$(menu_window)" >/dev/null
  xdotool key Down Down Return
  wait_for 5 is_detached && break
  menu_window >/dev/null && xdotool key Escape
done
if is_detached; then pass "Detach Window detaches and shows the popover"
else fail "Detach Window: visible $(visible "$main" && echo yes || echo no), detached $(detached)"; fi
settled_geometry "$main" >/dev/null || fail "the detached popover kept moving"
timeout 10 xdotool windowactivate --sync "$main" 2>/dev/null
wait_for 10 active_is "$main" || fail "the detached popover did not take the focus"

# 3. Detached, a tap on the ground is a click: the popover stays where it
# is. The show/hide shortcut hides the focused detached popover; the next
# press brings it back with the focus, where it was.
place=$(window_geometry "$main")
tap_ground "mousedown 1 mouseup 1"
stands_at "$main" "$place" && pass "detached, the popover does not follow the pointer after a tap" \
  || fail "detached, after a tap the popover moved from $place to $(window_geometry "$main")"
for round in 1 2 3; do
  xdotool key ctrl+shift+e
  if wait_for 10 hidden "$main"; then pass "press $round hides the focused detached popover"
  else fail "press $round left the focused detached popover shown"; fi
  xdotool key ctrl+shift+e
  if wait_for 10 visible "$main" && wait_for 10 active_is "$main"; then pass "the next press shows it with the focus"
  else fail "after press $round the popover did not come back focused"; fi
done
stands_at "$main" "$place" || fail "the detached popover came back at $(window_geometry "$main"), not at $place"

# 4. Detached, the entry form stands within the popover's frame, below its
# framed top (32 px), its bottom on the popover's.
read -r mx my mw mh <<<"$place"
timeout 20 xdotool mousemove --sync $((mx + 55)) $((my + mh - 37)) click 1
if wait_for 20 entry_window; then
  read -r ex ey ew eh <<<"$(settled_geometry "$(entry_window)")"
  if ((ey == my + 32 && ey + eh == my + mh)); then pass "detached, the entry form stands within the popover's frame"
  else fail "detached, the entry form stands at $ex $ey ${ew}x$eh, the popover at $place"; fi
  xdotool key Escape
  sleep 0.3
  xdotool key Escape
else
  fail "no entry window over the detached popover"
fi

# 5. The start with an XEmbed tray went without GTK's complaints.
if grep -q 'CRITICAL' "$e2e_work/webdriver.log"; then fail "GTK complained: $(grep -m1 CRITICAL "$e2e_work/webdriver.log")"
else pass "no GTK critical at the start with an XEmbed tray"; fi

if ((failures)); then
  echo "--- standard error of the program"; tail -n 30 "$e2e_work/webdriver.log" 2>/dev/null
  echo "$failures failed"
  exit 1
fi
echo "focus end to end under $E2E_WM: all checks passed"
