#!/usr/bin/env bash
# End to end: the tray in the real program, signed in, on a private X server
# with a window manager and an XEmbed tray (trayer), then with a StatusNotifier
# watcher on the bus.
#
#   tests/e2e/tray_e2e.sh <folder holding quorvia-time and quorvia-desktop.so> <sni_watcher>
#
# Checks: the icon appears in the tray; a click shows the popover next to it,
# a second click hides it; Ctrl+Alt+T reaches the page as one "hotkey" per
# press; a bubble shows the "notify" window beside the popover, and after
# Alt+F4 on it the next bubble shows it again; restart_app hands the instance
# to the new process; the StatusNotifier item's menu holds the items in order
# and its middle click toggles the popover.
set -uo pipefail
source "$(dirname "$0")/session.sh"
watcher_exe=${2:?usage: tray_e2e.sh <bin folder> <sni_watcher>}

e2e_tray_start "${1:?usage: tray_e2e.sh <bin folder> <sni_watcher>}"
call setting_set "{key: 'tracker_enabled', value: '1'}" >/dev/null

hidden() { ! visible "$1"; }

# 1. The icon is embedded in the tray.
icon_embedded() { tray_icon_window >/dev/null; }
if wait_for 30 icon_embedded; then pass "the tray icon appears in the XEmbed tray"
else fail "no tray icon in the tray"; cat "$e2e_work/trayer.log"; fi
icon=$(tray_icon_window)
main=$(e2e_window main)
[[ -n $main ]] || fail "no main window"

# 2. A click shows the popover beside the icon; the next hides it.
# The tray sizes and places itself as icons come: the icon's place once it stands still.
g=$(settled_geometry "$icon") || fail "the tray icon kept moving"
read -r ix iy iw ih <<<"$g"
click_icon() { timeout 20 xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1; }
click_icon
if wait_for 20 visible "$main"; then pass "a click on the icon shows the popover"
else fail "the click did not show the popover"; fi
g=$(settled_geometry "$main") || fail "the popover kept moving"
read -r mx my mw mh <<<"$g"
read -r wx wy ww wh <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{print $1, $2, $3, $4}')"
# Where the popover belongs (scale 1): centred on the icon, 8 px inside the
# work area, above an icon in the lower half.
want_x=$((ix + iw / 2 - mw / 2))
((want_x > wx + ww - mw - 8)) && want_x=$((wx + ww - mw - 8))
((want_x < wx + 8)) && want_x=$((wx + 8))
if (( wy + wh / 2 > iy + ih / 2 )); then want_y=$((iy + ih)); else want_y=$((iy - mh)); ((want_y < wy + 8)) && want_y=$((wy + 8)); fi
if near "$mx" "$want_x" 3 && near "$my" "$want_y" 3; then pass "the popover stands next to the icon ($mx,$my)"
else fail "the popover stands at ($mx,$my), not next to the icon at ($want_x,$want_y)"; fi
[[ -n ${E2E_SHOTS:-} ]] && xwd -root -silent | convert xwd:- "$E2E_SHOTS/tray-popover.png"
click_icon
if wait_for 20 hidden "$main"; then pass "a second click hides the popover"
else fail "the second click did not hide the popover"; fi

# 3. Ctrl+Alt+T reaches the page as one "hotkey" per press, held or not.
# The listener is in place once listen's promise settles.
wd_js_async "window.__hk = 0; window.__quorvia.listen('hotkey', function () { window.__hk++; }).then(function () { done(true); }, function (e) { done(String(e)); })" >/dev/null
xdotool key ctrl+alt+t
sleep 1
check "one press sends one hotkey" '{"value":1}' "$(wd_js 'return window.__hk')"
xdotool keydown ctrl+alt+t; sleep 1.5; xdotool keyup ctrl+alt+t
sleep 1
check "a held shortcut sends one hotkey" '{"value":2}' "$(wd_js 'return window.__hk')"

# 4. A bubble shows the notify window beside the popover; closed with Alt+F4,
# the next bubble shows it again.
click_icon
wait_for 20 visible "$main" || fail "the popover did not come back"
sleep 0.3
call notify "{bubble: {kind: 'e2e-a', title: 'First bubble', body: 'From the end-to-end test', actions: []}}" >/dev/null
notify=""
for _ in $(seq 100); do notify=$(e2e_window notify) && break; sleep 0.2; done
if [[ -n $notify ]] && wait_for 40 visible "$notify"; then pass "a bubble shows the notify window"
else fail "the notify window did not show (window ${notify:-none}, queue $(call notifications "{}"))"; fi
g=$(settled_geometry "$notify") || fail "the notify window kept moving"  # the slide
read -r nx ny nw nh <<<"$g"
read -r mx my mw mh <<<"$(settled_geometry "$main")"
if visible "$main" && near $((ny + nh + 8)) "$my" 3; then pass "the bubbles stand 8 px above the popover"
else fail "the bubbles stand at ($nx,$ny ${nw}x$nh), the popover at ($mx,$my)"; fi
[[ -n ${E2E_SHOTS:-} ]] && xwd -root -silent | convert xwd:- "$E2E_SHOTS/tray-bubble.png"
[[ -n $notify ]] && timeout 10 xdotool windowactivate --sync "$notify" 2>/dev/null; sleep 0.3
xdotool key alt+F4
if [[ -n $notify ]] && wait_for 20 hidden "$notify"; then pass "Alt+F4 hides the notify window"
else fail "Alt+F4 did not hide the notify window"; fi
[[ $(e2e_window notify) == "$notify" ]] && pass "the notify window is kept" || fail "the notify window was destroyed"
call notify "{bubble: {kind: 'e2e-b', title: 'Second bubble', body: 'After Alt+F4', actions: []}}" >/dev/null
if [[ -n $notify ]] && wait_for 40 visible "$notify"; then pass "the next bubble shows the notify window again"
else fail "no notify window after Alt+F4"; fi
check "both bubbles are queued" '{"value":2}' "$(wd_js_async "window.__quorvia.invoke('notifications').then(function (l) { done(l.length); })")"

# 5. restart_app: the single instance is let go before the new process
# starts, so the new one keeps running as the instance.
old_program=$(pgrep -P "$wd_driver" -x quorvia-time | head -n1)
wd_js "window.__quorvia.invoke('restart_app'); return true" >/dev/null
# The process that holds the instance's bus name.
instance_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:ai.norvix.quorvia.time 2>/dev/null |
    awk '/uint32/ {print $2}'
}
restarted() { local p; p=$(instance_pid); [[ -n $p && $p != "${old_program:-}" ]] && echo "$p"; }
owns_name() { [[ $(instance_pid) == "$1" ]]; }
if wait_for 30 bash -c "! kill -0 ${old_program:-0}" && wait_for 30 restarted; then
  new_program=$(restarted)
  e2e_pids+=($new_program)
  sleep 3
  if kill -0 "$new_program" 2>/dev/null && owns_name "$new_program"; then pass "restart_app starts a new instance that keeps running"
  else fail "the restarted program did not stay the instance"; fi
  kill "$new_program" 2>/dev/null
  wait_for 20 bash -c "! kill -0 $new_program"
else
  fail "restart_app did not end the program and start it again"
fi

# 6. A StatusNotifier host: the item's menu on the bus, and its middle click.
wd DELETE "/session/$wd_sid" >/dev/null
for child in $(pgrep -P "$wd_driver"); do kill "$child" 2>/dev/null; done
wait_for 20 bash -c "! pgrep -P $wd_driver"
wait_for 20 bash -c "[[ -z \$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID string:ai.norvix.quorvia.time 2>/dev/null) ]]"
"$watcher_exe" >"$e2e_work/watcher.out" 2>&1 &
e2e_pids+=($!)
wait_for 10 grep -q watching "$e2e_work/watcher.out" || fail "the watcher did not start"
# The program in the C locale, as a start without LANG has it: its menu texts still go
# out as UTF-8 (the test's own tools read them in C.UTF-8).
LANG=C LC_ALL=C "$e2e_exe" >"$e2e_work/sni.out" 2>"$e2e_work/sni.err" &
program=$!
e2e_pids+=($program)
if wait_for 30 grep -q '^item ' "$e2e_work/watcher.out"; then pass "a StatusNotifier item registers with the host"
else fail "no StatusNotifier item"; fi
read -r _ service path <<<"$(grep '^item ' "$e2e_work/watcher.out" | head -n1)"
prop() { gdbus call --session -t 20 --dest "$service" --object-path "$path" --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }
menu_path=$(prop Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
layout=$(gdbus call --session -t 20 --dest "$service" --object-path "$menu_path" --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label', 'type', 'enabled', 'toggle-type']")
layout=${layout#*\[<}  # the items, without the menu's own root
labels=$(grep -o "'label': <'[^']*'>\|'type': <'separator'>" <<<"$layout" | sed "s/'label': <'\(.*\)'>/\1/; s/'type': <'separator'>/---/" | paste -sd '|')
check "the menu holds its items in order" "Show / hide|Detach Window|Add tracking rule…|Refresh projects and activities|Settings…|Help|---|Quit Quorvia Time" "$labels"
grep -q "'toggle-type': <'checkmark'>" <<<"$layout" && pass "Detach Window is a check item" || fail "no check item in the menu"
main=""
for _ in $(seq 100); do main=$(e2e_window main) && break; sleep 0.2; done
gdbus call --session -t 20 --dest "$service" --object-path "$path" --method org.kde.StatusNotifierItem.SecondaryActivate -- 100 100 >/dev/null
if [[ -n $main ]] && wait_for 20 visible "$main"; then pass "the middle click shows the popover"
else fail "the middle click did not show the popover"; fi

if ((failures)); then
  echo "--- standard error of the program"; tail -n 30 "$e2e_work/webdriver.log" 2>/dev/null; tail -n 20 "$e2e_work/sni.err"
  echo "$failures failed"
  exit 1
fi
echo "tray end to end: all checks passed"
