#!/usr/bin/env bash
# Runs a command on a private Xvfb display (a free number picked by the server),
# with openbox as its window manager if asked, then stops them.
#   run_xvfb.sh [--size WxH] [--wm] [extra Xvfb arguments --] command...
# The screen is 1024x768 unless --size says otherwise.
set -u
# A UTF-8 locale whatever the caller's environment holds (C.UTF-8 is always there).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
size=1024x768 wm=0
while (($#)); do
  case $1 in
    --size) size=$2; shift 2 ;;
    --wm) wm=1; shift ;;
    *) break ;;
  esac
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/deps.sh installs it)" >&2; exit 1; }
((wm)) && ! command -v openbox >/dev/null && { echo "openbox is missing (scripts/deps.sh installs it)" >&2; exit 1; }
extra=()
if [[ " $* " == *" -- "* ]]; then
  while [[ $1 != -- ]]; do extra+=("$1"); shift; done
  shift
fi
tmp=$(mktemp -d)
# The server, the window manager and the command go with the folder, however this script ends.
source "$(dirname "$0")/guard.sh"
guard_start "$tmp"
xvfb_pid= wm_pid=
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  guard_sweep
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "${extra[@]}" 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for ((end = SECONDS + 30; SECONDS < end; )); do
  [[ -s $tmp/display ]] && break
  sleep 0.1
done
[[ -s $tmp/display ]] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
if ((wm)); then
  HOME=$tmp XDG_CONFIG_HOME=$tmp openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  wm_pid=$!
fi
"$@"
