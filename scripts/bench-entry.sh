#!/usr/bin/env bash
# How long the first entry window of a run takes to come up, per window
# manager, on a private X server with its own session bus, an XEmbed tray
# (trayer) and a keyring, signed in and past the walkthrough.
#
#   scripts/bench-entry.sh [runs] [window managers...]   (binaries from ${QT_BUILD_DIR:-build};
#                                                         openbox metacity xfwm4 by default)
#
# Each run is a fresh start of the program: a click on the tray icon opens the
# popover, then a click on its "+ Add" button, with the pointer already there.
# Reported per run and as the median per window manager:
#   mapped  click -> the entry window is viewable
#   shown   click -> its form is on screen (its first field's place is no
#           longer the desktop's background colour)
#   later   the same for a second opening in that run
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
shift || true
wms=("$@")
((${#wms[@]})) || wms=(openbox metacity xfwm4)
bin=$(cd "${QT_BUILD_DIR:-build}" && pwd)
[[ -x $bin/quorvia-time && -f $bin/quorvia-desktop.so ]] || { echo "build first: scripts/build.sh"; exit 1; }

now() { date +%s%3N; }
# Polls CMD every 5 ms (fine enough for the figures) for at most SECS seconds; after that the run
# for this window manager ends, saying what did not come.
poll() {
  local what=$1 secs=$2 end
  shift 2
  end=$((SECONDS + secs))
  until "$@"; do
    ((SECONDS < end)) || { echo "$E2E_WM: $what did not come within $secs s"; exit 1; }
    sleep 0.005
  done
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# One window manager, in a process of its own (session.sh's clean-up runs on its exit).
bench_wm() {
  source tests/e2e/session.sh
  export E2E_WM=$1
  E2E_SCREEN=${E2E_SCREEN:-1280x800x24} e2e_start "$bin"
  e2e_trayer
  e2e_sign_in
  local exe=$e2e_exe run app icon main entry ix iy iw ih mx my t0 t1 t2 t3 t4
  # A first start makes the store; the walkthrough is then marked done.
  "$exe" >/dev/null 2>&1 &
  app=$!
  wait_for 60 test -s "$e2e_store" || { echo "no store"; exit 1; }
  wait_for 60 bash -c "xdotool search --onlyvisible --name '^Get Started$'"
  kill -TERM "$app"; wait "$app" 2>/dev/null
  sqlite3 "$e2e_store" "INSERT OR REPLACE INTO meta (key, value) VALUES ('setting:onboarding_done', '1')"
  # The form's ground, where the entry window's first field stands.
  field() { local x y; read -r x y _ _ <<<"$(window_geometry "$entry")"; import -window root -crop 1x1+$((x + 60))+$((y + 60)) txt:- 2>/dev/null | tail -n1; }
  field_drawn() { local f; f=$(field); [[ -n $f && $f != "$empty" ]]; }
  entry_found() { entry=$(xdotool search --name '^New Time Entry$' 2>/dev/null | head -n1) && [[ -n $entry ]]; }
  empty=""
  for ((run = 1; run <= runs; run++)); do
    "$exe" >"$e2e_work/run$run.out" 2>"$e2e_work/run$run.err" &
    app=$!
    wait_for 60 tray_icon_window || { echo "no tray icon"; exit 1; }
    icon=$(tray_icon_window)
    read -r ix iy iw ih <<<"$(settled_geometry "$icon")"
    wait_for 60 e2e_window main || { echo "no popover window"; exit 1; }
    main=$(e2e_window main)
    timeout 20 xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
    wait_for 20 visible "$main" || { echo "no popover"; exit 1; }
    read -r mx my _ _ <<<"$(settled_geometry "$main")"
    [[ -z $empty ]] && empty=$(import -window root -crop 1x1+$((mx - 200))+$((my + 60)) txt:- 2>/dev/null | tail -n1)
    sleep ${BENCH_READ:-1}  # the popover's page has drawn; the person reads, then clicks
    # "+ Add": the popover's bottom left.
    xdotool mousemove --sync $((mx + 55)) $((my + 463))
    t0=$(now)
    xdotool click 1
    poll "the entry window" 20 entry_found
    poll "the entry window's mapping" 20 viewable "$entry"
    t1=$(now)
    poll "the entry form" 20 field_drawn
    t2=$(now)
    # A second opening: Escape closes the form, "+ Add" opens it again.
    xdotool key Escape
    wait_for 10 bash -c "! xwininfo -id $entry | grep -q IsViewable"
    sleep 0.5
    xdotool mousemove --sync $((mx + 55)) $((my + 463))
    t3=$(now)
    xdotool click 1
    poll "the second entry window" 20 viewable "$entry"
    t4=$(now)
    printf '%s run %d: mapped %4d ms  shown %4d ms  later %4d ms\n' "$E2E_WM" "$run" $((t1 - t0)) $((t2 - t0)) $((t4 - t3))
    echo "$((t1 - t0)) $((t2 - t0)) $((t4 - t3))" >>"$e2e_work/figures"
    kill -TERM "$app"; wait "$app" 2>/dev/null
    wait_for 20 bash -c "! pgrep -P $app"
  done
  printf '%s median: mapped %d ms, shown %d ms, later %d ms\n' "$E2E_WM" \
    "$(cut -d' ' -f1 "$e2e_work/figures" | median)" "$(cut -d' ' -f2 "$e2e_work/figures" | median)" \
    "$(cut -d' ' -f3 "$e2e_work/figures" | median)"
}

for wm in "${wms[@]}"; do (bench_wm "$wm"); done
