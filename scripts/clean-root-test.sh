#!/usr/bin/env bash
# Runs the README's test command in a clean Debian 12 root, as a new user's machine would:
# a minbase bookworm made by debootstrap, a fresh clone of a checkout, and `scripts/test.sh`
# as root with an empty environment (no LANG, no HOME, no DISPLAY, no session bus).
# A developer's tool, not run by CI; it needs root.
#
#   scripts/clean-root-test.sh [-n RUNS] [-m] [-k] [-r REF] [CHECKOUT]
#
#   CHECKOUT   the git checkout to clone (default: this one); only committed work goes in
#   -r REF     the branch, tag or commit to check out in the clone (default: CHECKOUT's HEAD)
#   -n RUNS    runs of the test command in a row in the same root (default 3)
#   -m         the last run with TZ set so that local time is just after midnight
#   -k         keep the root afterwards (its path is printed)
#
# The bootstrapped root is cached as a tarball, and the Debian packages and npm
# downloads in folders beside it (QT_CLEAN_ROOT_CACHE, default
# /var/cache/quorvia-clean-root), so a repeated run only unpacks it; every run
# starts from a new root all the same. The mounts live in a mount namespace of
# their own and are unmounted on the way out; processes left in the root end
# with the script's PID namespace. Exits 0 when every run passed.
set -euo pipefail

# The inner stage: inside the new mount and PID namespaces, mount what a system has,
# run the test command RUNS times, and unmount again.
mounts=()
inner() {
  local root=$1 logs=$2 i code passed=0 command
  unmount_all() {
    local m
    for ((m = ${#mounts[@]} - 1; m >= 0; m--)); do umount -l "${mounts[m]}" 2>/dev/null || true; done
  }
  trap unmount_all EXIT
  mnt() { mount "$@"; mounts+=("${!#}"); }
  # The root is a mount point of its own, as on an installed system (a mount
  # namespace made inside it needs one).
  mnt --bind "$root" "$root"
  mnt -t proc proc "$root/proc"
  mnt -t sysfs sys "$root/sys"
  mnt --bind /dev "$root/dev"
  mnt --bind /dev/pts "$root/dev/pts"
  mnt -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  mkdir -p "$root/var/cache/apt/archives" "$root/root/.npm"
  mnt --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
  mnt --bind "$cache/npm" "$root/root/.npm"
  for ((i = 1; i <= runs; i++)); do
    local start=$SECONDS
    command='exec scripts/test.sh'
    # tzdata comes with the first run's set-up, so the midnight run is the last one.
    ((midnight && i == runs)) && command='exec tests/at_local_hour.sh 0 scripts/test.sh'
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root/quorvia && $command" >"$logs/run-$i.log" 2>&1 && code=0 || code=$?
    if ((code == 0)); then
      passed=$((passed + 1))
      echo "run $i: passed ($((SECONDS - start)) s): $(grep -E 'tests passed' "$logs/run-$i.log" | tail -n1)"
    else
      echo "run $i: FAILED with exit code $code ($((SECONDS - start)) s); log: $logs/run-$i.log"
      grep -E '^ *[0-9]+ - |tests passed|FAILED|Failed' "$logs/run-$i.log" | tail -n 30 | sed 's/^/    /'
    fi
  done
  echo "$passed passed, $((runs - passed)) failed"
  ((passed == runs))
}
if [[ ${1:-} == --inner ]]; then
  runs=$4 cache=$5 midnight=$6
  inner "$2" "$3"
  exit
fi

runs=3 keep=0 ref= midnight=0
while getopts n:mkr: opt; do
  case $opt in
    n) runs=$OPTARG ;;
    m) midnight=1 ;;
    k) keep=1 ;;
    r) ref=$OPTARG ;;
    *) sed -n '7,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
src=$(cd "${1:-$(dirname "$0")/..}" && git rev-parse --show-toplevel)
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "run as root: it bootstraps a root and mounts into it" >&2; exit 1; }

cache=${QT_CLEAN_ROOT_CACHE:-/var/cache/quorvia-clean-root}
mirror=${QT_CLEAN_ROOT_MIRROR:-http://deb.debian.org/debian}
tarball=$cache/bookworm-minbase.tar

mkdir -p "$cache/apt-archives/partial" "$cache/npm"
if ! command -v debootstrap >/dev/null; then
  echo "Installing debootstrap"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi
if [[ ! -s $tarball ]]; then
  echo "Bootstrapping Debian 12 (minbase) into the cache"
  fresh=$(mktemp -d "$cache/bootstrap.XXXXXX")
  debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; rm -rf --one-file-system "$fresh"; exit 1; }
  rm -f "$fresh"/var/cache/apt/archives/*.deb
  tar -C "$fresh" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
  rm -rf --one-file-system "$fresh"
fi

work=$(mktemp -d /var/tmp/quorvia-clean-root.XXXXXX)
root=$work/root logs=$work/logs
mkdir -p "$root" "$logs"
cleanup() {
  # The mounts were made in the inner stage's namespace and are gone with it; never
  # remove a folder that still has anything mounted below it.
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "something is still mounted under $root: left in place" >&2
  elif ((keep)); then
    echo "the root is kept at $root (logs in $logs)"
  else
    rm -rf --one-file-system "$root"
    echo "logs in $logs"
  fi
}
trap cleanup EXIT

tar -C "$root" -xf "$tarball"
# The network as the host has it: its resolver, and its own certificate authorities
# (a proxy's, say), which the root's ca-certificates takes in when deps.sh installs it.
cp /etc/resolv.conf "$root/etc/resolv.conf"
# debootstrap writes no hosts file; an installed Debian has this one (the web tests' vite
# looks up "localhost").
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
  "$(cat "$root/etc/hostname")" >"$root/etc/hosts"
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
fi
git clone -q --no-hardlinks "$src" "$root/root/quorvia"
if [[ -n $ref ]]; then git -C "$root/root/quorvia" checkout -q "$ref"; fi
echo "Testing $(git -C "$root/root/quorvia" log -1 --format='%h %s') in $root, $runs run(s)"

unshare --mount --propagation private --pid --fork bash "$0" --inner "$root" "$logs" "$runs" "$cache" "$midnight"
