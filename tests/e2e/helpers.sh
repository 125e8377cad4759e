# Sourced by the end-to-end scripts.
#
#   wd_launch LOG   starts WebKit's WebDriver (the program's automation switch on) on a
#                   free port; sets wd_port and wd_driver, or fails after a few ports
#   wm_wait [PID]   waits until the window manager on DISPLAY has announced itself (or PID ended)
#   wait_for SECS CMD...     polls CMD until it succeeds
#   pass NAME, fail NAME     reports one check; fail counts into $failures
#   check NAME EXPECTED ACTUAL   passes when ACTUAL is EXPECTED
#   visible WINDOW           the X window is mapped and viewable
#   near A B TOLERANCE       |A - B| <= TOLERANCE
#   window_geometry WINDOW   "x y w h": the X window's place on screen and size
#   settled_geometry WINDOW [SECS]   the same once it has stood still for five polls in a
#                            row (at most SECS, 10 by default; fails, printing the last, after)

wd_launch() {
  local log=$1 try port end
  for try in 1 2 3 4 5 6 7 8; do
    # Below the kernel's range for outgoing connections; a port that answers is taken.
    port=$((20000 + RANDOM % 12000))
    (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    QUORVIA_TIME_AUTOMATION=1 WebKitWebDriver --port="$port" >>"$log" 2>&1 &
    wd_driver=$!
    end=$((SECONDS + 30))
    # A driver that cannot listen ends at once; one that answers while ours is gone
    # belongs to someone else.
    while ((SECONDS < end)) && kill -0 "$wd_driver" 2>/dev/null; do
      if curl -s -m 5 "http://127.0.0.1:$port/status" >/dev/null 2>&1; then
        kill -0 "$wd_driver" 2>/dev/null && { wd_port=$port; return 0; }
        break
      fi
      sleep 0.2
    done
    kill "$wd_driver" 2>/dev/null
    wait "$wd_driver" 2>/dev/null
  done
  wd_driver=
  return 1
}

wm_wait() {  # wm_wait [PID]: with the window manager's PID, gives up as soon as it has ended
  local end=$((SECONDS + 30))
  while ((SECONDS < end)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    [[ -n ${1:-} ]] && ! kill -0 "$1" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

wait_for() {
  local secs=$1; shift
  local end=$((SECONDS + secs))
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }
check() {
  if [[ $3 == "$2" ]]; then pass "$1"; else fail "$1 (expected $2, got $3)"; fi
}

visible() { xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -qx "$1"; }
near() { (( $1 - $2 <= $3 && $2 - $1 <= $3 )); }

# A window that was just shown or moved may still be on its way (the window manager
# places it, the program moves it, a slide runs): measure it once it stands still.
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {if (w != "") print x, y, w, h}'
}
settled_geometry() {
  local now last= same=0 end=$((SECONDS + ${2:-10}))
  while ((SECONDS < end)); do
    now=$(window_geometry "$1")
    if [[ -n $now && $now == "$last" ]]; then
      ((++same >= 4)) && { echo "$now"; return 0; }
    else
      same=0 last=$now
    fi
    sleep 0.1
  done
  echo "$last"
  return 1
}
