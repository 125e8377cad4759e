#!/usr/bin/env bash
# Runs a command on a private Xvfb display (a free number picked by the server)
# with openbox as its window manager, then stops both.
set -u
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/deps.sh installs it)" >&2; exit 1; }
command -v openbox >/dev/null || { echo "openbox is missing (scripts/deps.sh installs it)" >&2; exit 1; }
tmp=$(mktemp -d)
xvfb_pid= wm_pid=
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for ((end = SECONDS + 30; SECONDS < end; )); do
  [[ -s $tmp/display ]] && break
  sleep 0.1
done
[[ -s $tmp/display ]] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
HOME=$tmp XDG_CONFIG_HOME=$tmp openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
"$@"
