#!/usr/bin/env bash
# Runs a command against a GNOME Keyring that a private session bus starts on
# first use, locked (its password "pw"), holding a refresh token "rt-outside"
# that another tool stored, in a temporary HOME; the bus, what it started and
# the folder go with it. The keyring's prompt shows on $DISPLAY when there is
# one (run under tests/run_xvfb.sh), unanswered.
#   with_locked_keyring.sh <unlock_keyring> <command...>   (QT_UNLOCK_KEYRING names the first for the command)
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../tests/locked_keyring.sh"
export QT_UNLOCK_KEYRING=${1:?usage: with_locked_keyring.sh <unlock_keyring> <command...>}
shift
tmp=$(mktemp -d)
# The bus, what it started and the folder go, however this script ends.
source "$here/../../../tests/guard.sh"
guard_start "$tmp"
trap 'locked_keyring_end; guard_sweep' EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$HOME" && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

locked_keyring_make "$tmp" rt-outside || exit 1
locked_keyring_bus "$tmp" || exit 1
"$@"
