#!/usr/bin/env bash
# Start-up time and memory of the desktop program, on a private X server with
# its own session bus and window manager, in a throwaway home folder.
#
#   scripts/bench-desktop.sh [runs]      (binaries from ${QT_BUILD_DIR:-build})
#
# Reports, per run and as the median:
#   ready   start -> event loop ready (the shell's ready step begins)
#   setup   start -> set-up finished (windows made, first window opened)
#   page    start -> the first window's page loaded (its module script served)
# and, with "main" and "notify" alive (the welcome window closed again), the
# resident (RSS) and proportional (PSS, from /proc/*/smaps_rollup) memory of
# every process of the program: itself and its WebKit processes.
set -euo pipefail
cd "$(dirname "$0")/.."
# A UTF-8 locale whatever the caller's environment holds (C.UTF-8 is always there).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
runs=${1:-5}
bin=$(cd "${QT_BUILD_DIR:-build}" && pwd)
exe=$bin/quorvia-time
[[ -x $exe && -f $bin/quorvia-desktop.so ]] || { echo "build first: scripts/build.sh"; exit 1; }

work=$(mktemp -d /tmp/quorvia-bench.XXXXXX)
# The servers and the program go with the folder, however this script ends.
source tests/guard.sh
guard_start "$work"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  guard_sweep
  wait 2>/dev/null || true
}
trap cleanup EXIT

wait_for() {
  local secs=$1; shift
  local end=$((SECONDS + secs))
  while ((SECONDS < end)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
wait_for 20 test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
dbus-daemon --session --fork --nopidfile --print-address=4 --print-pid=5 \
  4>"$work/bus-address" 5>"$work/bus-pid"
pids+=($(cat "$work/bus-pid"))
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
openbox >/dev/null 2>&1 &
pids+=($!)

descendants() {  # the pid and all its descendants
  echo "$1"
  for c in $(pgrep -P "$1" || true); do descendants "$c"; done
}
sum_kb() {  # sum_kb FIELD PID...: a smaps_rollup field summed over the processes
  local field=$1 total=0 v; shift
  for p in "$@"; do
    v=$(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

ready=() setup=() page=() rss=() pss=() procs=()
for ((run = 1; run <= runs; run++)); do
  export HOME=$work/home$run
  export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
  export XDG_RUNTIME_DIR=$work/run$run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  log=$work/run$run.err
  t0=$(date +%s%3N)
  QUORVIA_TIME_BENCH=1 "$exe" 2>"$log" >/dev/null &
  app=$!
  wait_for 60 grep -q ' setup-done$' "$log"
  wait_for 60 grep -q 'served .*/assets/.*\.js$' "$log"
  r=$(awk '$3 == "ready" { print $2; exit }' "$log")
  s=$(awk '$3 == "setup-done" { print $2; exit }' "$log")
  p=$(awk '$3 == "served" && $NF ~ /\/assets\/.*\.js$/ { print $2; exit }' "$log")
  ready+=($((r - t0))) setup+=($((s - t0))) page+=($((p - t0)))

  # Memory with "main" and "notify" alive: close the welcome window first.
  if id=$(xdotool search --sync --onlyvisible --name '^Welcome$' 2>/dev/null | head -n1); then
    xdotool windowactivate --sync "$id" key alt+F4 2>/dev/null || true
    wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Welcome$'"
  fi
  sleep 3  # let the web processes settle
  mapfile -t tree < <(descendants "$app")
  rss+=($(sum_kb Rss "${tree[@]}")) pss+=($(sum_kb Pss "${tree[@]}")) procs+=(${#tree[@]})
  printf 'run %d: ready %4d ms  setup %4d ms  page %4d ms  rss %6d KiB  pss %6d KiB  (%d processes)\n' \
    "$run" "${ready[-1]}" "${setup[-1]}" "${page[-1]}" "${rss[-1]}" "${pss[-1]}" "${procs[-1]}"
  kill -TERM "$app"
  wait "$app" 2>/dev/null || true
  wait_for 20 bash -c "! pgrep -f WebKitWebProcess -P $app"
done

printf 'median: ready %d ms, setup %d ms, page %d ms, rss %d KiB, pss %d KiB\n' \
  "$(printf '%s\n' "${ready[@]}" | median)" "$(printf '%s\n' "${setup[@]}" | median)" \
  "$(printf '%s\n' "${page[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | median)" \
  "$(printf '%s\n' "${pss[@]}" | median)"
pss_mb=$(( $(printf '%s\n' "${pss[@]}" | median) / 1024 ))
if ((pss_mb < 200)); then echo "proportional memory ${pss_mb} MiB: under 200 MB"
else echo "proportional memory ${pss_mb} MiB: OVER the 200 MB budget"; fi
