#!/usr/bin/env bash
# Runs a command on a private Xvfb display (a free number picked by the server)
# of 2048x768 with a black root and no window manager, then stops it.
#   run_xvfb.sh [extra Xvfb arguments --] command...
set -u
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/deps.sh installs it)" >&2; exit 1; }
extra=()
if [[ " $* " == *" -- "* ]]; then
  while [[ $1 != -- ]]; do extra+=("$1"); shift; done
  shift
fi
size=${SHOT_XVFB_SIZE:-2048x768}
tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${size}x24" -br -nolisten tcp "${extra[@]}" 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for ((end = SECONDS + 30; SECONDS < end; )); do
  [[ -s $tmp/display ]] && break
  sleep 0.1
done
[[ -s $tmp/display ]] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
"$@"
