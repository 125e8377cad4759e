# Sourced by the scripts that start servers (an X server, a bus, a keyring, a window manager, the
# program): what such a script started goes when it ends, however it ends, and so does its folder.
#
#   guard_start DIR [--keep]   every process started from here on carries QT_GUARD=DIR in its
#                              environment, and a guard process waits for this shell to end; with
#                              --keep DIR itself stays for a look afterwards
#   guard_sweep                for the shell's own exit (its EXIT trap): ends the guard, ends every
#                              process that still carries the mark and removes DIR
#
# The guard is a child of the shell, so a bare `wait` (which would wait for it too) comes after
# guard_sweep.
#
# A SIGKILL (CTest's at its time limit) cannot be trapped, and what the script started outlives it:
# daemons that fork away from it (dbus-daemon --fork) and what the bus starts in turn (the
# accessibility bus) are not even its descendants. So the processes are found by the mark they all
# inherit, not by the process tree, and the guard is told of the script's end by the kernel: it
# runs with a parent-death signal. That signal is SIGWINCH, which is ignored until the guard has
# set its trap, so one that comes too early cannot kill the guard before it has looked.

guard_file=$(realpath "${BASH_SOURCE[0]}")

# The processes that carry the mark, but not the one asking: grep and the guard run without it.
guard_marked() {
  local f pid
  for f in $(env -u QT_GUARD grep -lzxF "QT_GUARD=$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${f#/proc/} pid=${pid%/environ}
    [[ $pid != "$$" && $pid != "$BASHPID" && -d /proc/$pid ]] && echo "$pid"
  done
  return 0
}

# TERM to every marked process, KILL to those still there after ten seconds; then the folder.
guard_end() {
  local dir=$1 keep=$2 pids end
  pids=$(guard_marked "$dir")
  if [[ -n $pids ]]; then
    kill -TERM $pids 2>/dev/null || true
    end=$((SECONDS + 10))
    while pids=$(guard_marked "$dir") && [[ -n $pids ]] && ((SECONDS < end)); do sleep 0.1; done
    [[ -z $pids ]] || kill -KILL $pids 2>/dev/null || true
    end=$((SECONDS + 10))
    while pids=$(guard_marked "$dir") && [[ -n $pids ]] && ((SECONDS < end)); do sleep 0.1; done
  fi
  [[ $keep == 1 ]] || rm -rf "$dir"
  return 0
}

guard_start() {
  guard_dir=$1 guard_keep=0
  [[ ${2:-} == --keep ]] && guard_keep=1
  export QT_GUARD=$guard_dir
  # Taken here: in the command below it would be the child's.
  local shell=$BASHPID
  env -u QT_GUARD setpriv --pdeathsig WINCH -- \
    bash "$guard_file" --watch "$guard_dir" "$guard_keep" "$shell" </dev/null >/dev/null 2>&1 &
  guard_pid=$!
}

guard_sweep() {
  [[ -n ${guard_dir:-} ]] || return 0
  if [[ -n ${guard_pid:-} ]]; then
    kill -KILL "$guard_pid" 2>/dev/null || true
    wait "$guard_pid" 2>/dev/null || true
  fi
  guard_end "$guard_dir" "$guard_keep"
  guard_dir= guard_pid=
}

# The guard itself: waits until the shell that started it has ended (a parent-death signal, or
# found gone once the trap is set), then ends what it left.
if [[ ${BASH_SOURCE[0]} == "$0" && ${1:-} == --watch ]]; then
  dir=$2 keep=$3 parent=$4
  # The shell has ended once it is no longer this process's parent: an ended shell that nobody
  # has reaped yet still answers kill -0, and its number may be another process's by now.
  parent_gone() {
    local ppid
    read -r _ _ _ ppid _ </proc/$$/stat
    [[ $ppid != "$parent" ]]
  }
  trap 'parent_gone && { guard_end "$dir" "$keep"; exit 0; }' WINCH
  parent_gone && { guard_end "$dir" "$keep"; exit 0; }
  # Something to wait on that goes with the guard, which guard_sweep ends with a SIGKILL.
  setpriv --pdeathsig KILL -- sleep infinity &
  while :; do wait $!; done
fi
