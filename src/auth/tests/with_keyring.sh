#!/usr/bin/env bash
# Runs a command against a fresh, unlocked GNOME Keyring on a private session
# bus, in a temporary HOME; the bus, the keyring and the folder go with it.
set -euo pipefail
# A UTF-8 locale whatever the caller's environment holds (C.UTF-8 is always there).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tmp=$(mktemp -d)
# The bus, the service and the command go with the folder, however this script ends.
source "$(dirname "$0")/../../../tests/guard.sh"
guard_start "$tmp"
trap guard_sweep EXIT
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# Run, not exec'd, so that this shell's EXIT trap still runs.
dbus-run-session -- bash -c '
  set -euo pipefail
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
  keyring=$!
  trap "kill $keyring 2>/dev/null || true; wait $keyring 2>/dev/null || true" EXIT
  for ((end = SECONDS + 30; SECONDS < end; )); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      break
    fi
    sleep 0.05
  done
  "$@"
' with_keyring "$@"
