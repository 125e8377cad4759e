#!/usr/bin/env bash
# Runs the GTK shell's tests on a private X server with a session bus and
# openbox, all started here and stopped on the way out.
# Usage: shell_linux_test.sh <test binary> <instance helper>
set -euo pipefail
# A UTF-8 locale whatever the caller's environment holds (C.UTF-8 is always there).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# fontconfig, D-Bus and JavaScriptCore keep process-lifetime allocations, so a
# sanitizer build's leak report at exit says nothing about the shell.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
tests=$1
helper=$2
for tool in Xvfb dbus-daemon openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
# The servers and the tests go with the folder, however this script ends.
source "$(dirname "$0")/../../../tests/guard.sh"
guard_start "$tmp"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  guard_sweep
  wait 2>/dev/null || true
}
trap cleanup EXIT

wait_for_file() {  # a file the child writes once it is ready
  local end=$((SECONDS + 30))
  while ((SECONDS < end)); do [[ -s $1 ]] && return 0; sleep 0.05; done
  echo "timed out waiting for $1" >&2
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
wait_for_file "$tmp/display"
export DISPLAY=":$(head -n1 "$tmp/display")"

dbus-daemon --session --nofork --print-address=3 3>"$tmp/bus" &
pids+=($!)
wait_for_file "$tmp/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus")

mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_DATA_HOME=$tmp/home/data XDG_CONFIG_HOME=$tmp/home/config \
  XDG_CACHE_HOME=$tmp/home/cache
export QT_SHELL_HELPER=$helper
# Software rendering: Xvfb has no GPU.
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
# openbox announces itself on the root window once it runs; a busy machine
# can take a while to get there.
wm_up=0
for ((end = SECONDS + 30; SECONDS < end; )); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { wm_up=1; break; }
  sleep 0.05
done
((wm_up)) || { echo "openbox did not start:" >&2; cat "$tmp/openbox.log" >&2; exit 1; }

"$tests"
