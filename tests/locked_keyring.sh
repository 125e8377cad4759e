# Sourced: a GNOME Keyring that the session bus starts on demand and that comes up locked, as a
# desktop's keyring does when nothing unlocked it at log-in. HOME and the XDG folders must already
# be the caller's throwaway ones.
#
#   locked_keyring_make WORK [TOKEN]   a login keyring with the password "pw" in $XDG_DATA_HOME
#                                      (by a keyring that runs for the moment on a bus of its own),
#                                      holding TOKEN as the refresh token, stored as another tool
#                                      (secret-tool) stores it: without the program's schema name
#   locked_keyring_bus WORK            a session bus of its own that starts that keyring, and its
#                                      password prompt where the system has one, on first use;
#                                      sets DBUS_SESSION_BUS_ADDRESS and locked_keyring_bus_pid
#   locked_keyring_pid [NAME]          the process that owns NAME (org.freedesktop.secrets) on
#                                      the bus now, if any
#   locked_keyring_restart             ends the keyring daemon; the bus starts it again, locked,
#                                      at the next question
#   locked_keyring_end                 ends the bus, and with it what it started
#
# The prompt shows on $DISPLAY when the bus was started with one, and is never answered: only
# unlock_keyring (src/platform/tests) opens the keyring.

locked_keyring_make() {
  local work=$1 token=${2:-} tool
  for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)" >&2; return 1; }
  done
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  # The keyring ends before the bus does, so the file is written whole.
  printf pw >"$work/keyring-password"
  DISPLAY= dbus-run-session -- bash -c '
    gnome-keyring-daemon --foreground --unlock --components=secrets <"$1/keyring-password" >"$1/keyring-make.log" 2>&1 &
    keyring=$!
    up=1
    for ((end = SECONDS + 30; SECONDS < end; )); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" &&
        { up=0; break; }
      sleep 0.05
    done
    ((up == 0)) && if [[ -n $2 ]]; then
      printf %s "$2" | secret-tool store --label="Quorvia Time" service ai.norvix.quorvia.time account refresh_token
      up=$?
    else
      # An item makes the keyring write its file; it goes again at once.
      printf x | secret-tool store --label=seed quorvia-test seed && secret-tool clear quorvia-test seed
      up=$?
    fi
    kill "$keyring"
    wait "$keyring"
    exit $up
  ' locked_keyring_make "$work" "$token" ||
    { echo "could not make the keyring:" >&2; cat "$work/keyring-make.log" >&2; return 1; }
  [[ -s $XDG_DATA_HOME/keyrings/login.keyring ]] || { echo "no login keyring was written" >&2; return 1; }
  rm -rf "$XDG_RUNTIME_DIR/keyring"
}

locked_keyring_bus() {
  local work=$1 services=$1/bus-services prompter keyring
  keyring=$(command -v gnome-keyring-daemon) || { echo "missing gnome-keyring-daemon" >&2; return 1; }
  mkdir -p "$services"
  printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=%s --start --foreground --components=secrets\n' \
    "$keyring" >"$services/org.freedesktop.secrets.service"
  # The keyring's password prompt, where the system has it (gcr).
  for prompter in /usr/share/dbus-1/services/org.gnome.keyring.*Prompter.service; do
    [[ -f $prompter ]] && cp "$prompter" "$services/"
  done
  cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  # No accessibility bus for the prompter to look for.
  NO_AT_BRIDGE=1 dbus-daemon --config-file="$work/bus.conf" --fork --nopidfile --print-address=4 --print-pid=5 \
    4>"$work/bus-address" 5>"$work/bus-pid" || { echo "no session bus" >&2; return 1; }
  locked_keyring_bus_pid=$(cat "$work/bus-pid")
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
}

locked_keyring_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:${1:-org.freedesktop.secrets}" 2>/dev/null |
    awk '/uint32/ {print $2}'
}

locked_keyring_restart() {
  local pid end=$((SECONDS + 20))
  pid=$(locked_keyring_pid) && [[ -n $pid ]] || { echo "no keyring daemon on the bus" >&2; return 1; }
  kill "$pid"
  # A question from the program may start the next daemon at once: wait for this one to go.
  while [[ $(locked_keyring_pid) == "$pid" ]] || kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < end)) || { echo "the keyring daemon $pid did not leave the bus" >&2; return 1; }
    sleep 0.05
  done
}

locked_keyring_end() {
  [[ -n ${locked_keyring_bus_pid:-} ]] || return 0
  # What the bus started goes with it; those still on it are ended too, by their ids.
  local name pid pids=() end=$((SECONDS + 20))
  for name in org.freedesktop.secrets org.gnome.keyring.SystemPrompter org.gnome.keyring.PrivatePrompter; do
    pid=$(locked_keyring_pid "$name")
    [[ -n $pid ]] && pids+=("$pid")
  done
  kill "$locked_keyring_bus_pid" "${pids[@]}" 2>/dev/null
  for pid in "$locked_keyring_bus_pid" "${pids[@]}"; do
    while locked_keyring_alive "$pid" && ((SECONDS < end)); do sleep 0.05; done
  done
  locked_keyring_bus_pid=
}

# A process that has ended but was not yet reaped (its parent is init) counts as gone.
locked_keyring_alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}
