#!/usr/bin/env bash
# The scripts that start servers leave nothing behind, however they end: on their own, by SIGTERM,
# or by SIGKILL as CTest ends a test at its time limit. Each runs a command that says it is up and
# then waits; once the script has ended, no process it started may remain (each carries a mark of
# this test's own in its environment), nor a folder in its TMPDIR, nor its X display's lock.
#
#   tests/cleanup_test.sh <folder holding quorvia-time> <hung_secret_service> <unlock_keyring>
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?usage: cleanup_test.sh <bin folder> <hung_secret_service> <unlock_keyring>}
hung=${2:?usage: cleanup_test.sh <bin folder> <hung_secret_service> <unlock_keyring>}
unlock=${3:?usage: cleanup_test.sh <bin folder> <hung_secret_service> <unlock_keyring>}
scratch=$(mktemp -d)
mark=QT_CLEANUP_PROBE=$scratch
probe_pids() {
  env -u QT_CLEANUP_PROBE grep -lzxF "$mark" /proc/[0-9]*/environ 2>/dev/null | sed 's|/proc/\([0-9]*\)/.*|\1|'
}
# The test's own leftovers, should a check fail.
trap 'pids=$(probe_pids); [[ -z $pids ]] || kill -KILL $pids 2>/dev/null; rm -rf "$scratch"' EXIT

# The command each script runs: notes its display and goes on until told to end.
up='echo "${DISPLAY:-}" >"$QT_UP"; until [[ -e $QT_GO ]]; do sleep 0.1; done'
# An end-to-end session with the program and its web processes driven by WebDriver.
session='source "$1/tests/e2e/session.sh"; e2e_start "$2"; wd_start; '"$up"
# name | command line
scripts=(
  "e2e session|bash -c $(printf %q "$session") session $(printf %q "$root") $(printf %q "$bin")"
  "hung keyring|bash $(printf %q "$root/src/auth/tests/with_hung_keyring.sh") $(printf %q "$hung") bash -c $(printf %q "$up")"
  "keyring|bash $(printf %q "$root/src/auth/tests/with_keyring.sh") bash -c $(printf %q "$up")"
  "locked keyring|bash $(printf %q "$root/src/auth/tests/with_locked_keyring.sh") $(printf %q "$unlock") bash -c $(printf %q "$up")"
  "X server|bash $(printf %q "$root/tests/run_xvfb.sh") --wm bash -c $(printf %q "$up")"
)

failures=0
fail() { echo "FAILED: $1"; ((failures++)); }
wait_until() {  # SECS CMD...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do ((SECONDS < end)) || return 1; sleep 0.1; done
}
nothing_runs() { [[ -z $(probe_pids) ]]; }

for s in "${scripts[@]}"; do
  name=${s%%|*} command=${s#*|}
  for ending in exit TERM KILL; do
    what="$name, ended by $ending"
    run=$scratch/run
    mkdir -p "$run/tmp"
    rm -f "$run/up" "$run/go"
    eval "argv=($command)"
    # env execs the script: the number is the script's.
    env QT_CLEANUP_PROBE="$scratch" TMPDIR="$run/tmp" QT_UP="$run/up" QT_GO="$run/go" "${argv[@]}" \
      >"$run/out" 2>&1 &
    pid=$!
    before=$failures
    if ! wait_until 120 test -s "$run/up"; then
      fail "$what: the script did not come up"; cat "$run/out"
      kill -KILL "$pid" 2>/dev/null
    else
      display=$(head -n1 "$run/up")
      case $ending in
        exit) touch "$run/go" ;;
        *) kill -"$ending" "$pid" ;;
      esac
    fi
    wait "$pid" 2>/dev/null
    wait_until 60 nothing_runs || {
      fail "$what: still running:"
      for p in $(probe_pids); do echo "  $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"; done
    }
    left=$(ls -A "$run/tmp")
    [[ -z $left ]] || fail "$what: left in its TMPDIR: $left"
    # A lock whose server has ended is left behind; the number may be another server's by now.
    lock=/tmp/.X${display#:}-lock
    if [[ -n $display && -e $lock ]] && ! kill -0 "$(tr -d ' \n' <"$lock")" 2>/dev/null; then
      fail "$what: the lock of display $display is left"
    fi
    ((failures == before)) && echo "ok: $what"
    # What a failed case left goes before the next one.
    pids=$(probe_pids)
    [[ -z $pids ]] || kill -KILL $pids 2>/dev/null
    rm -rf "$run"
  done
done
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "all checks passed"
