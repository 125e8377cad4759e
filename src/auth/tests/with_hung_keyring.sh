#!/usr/bin/env bash
# Runs a command on a private session bus whose Secret Service never answers
# (the hung_secret_service program given first); the bus and the service go
# with it.
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
hung=${1:?usage: with_hung_keyring.sh <hung_secret_service> <command...>}
shift
tmp=$(mktemp -d)
# The bus, the service and the command go with the folder, however this script ends.
source "$(dirname "$0")/../../../tests/guard.sh"
guard_start "$tmp"
trap guard_sweep EXIT
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# Run, not exec'd, so that this shell's EXIT trap still runs.
dbus-run-session -- bash -c '
  set -euo pipefail
  hung=$1
  shift
  "$hung" >"$HOME/hung.out" 2>&1 &
  pid=$!
  trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
  for ((end = SECONDS + 30; SECONDS < end; )); do
    grep -qx owned "$HOME/hung.out" && break
    sleep 0.05
  done
  grep -qx owned "$HOME/hung.out" || { echo "the hung Secret Service did not take its name"; exit 1; }
  "$@"
' with_hung_keyring "$hung" "$@"
