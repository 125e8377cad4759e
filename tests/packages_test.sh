#!/usr/bin/env bash
# Builds both packages from the build folder and checks what each carries:
# the installer-kind marker, and the files where the desktop or the updater
# looks for them.
set -euo pipefail
build=$1
out=$(mktemp -d)
# cpack and the folder go, however this script ends.
source "$(dirname "$0")/guard.sh"
guard_start "$out"
trap guard_sweep EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }

deb=$(ls "$out"/quorvia-time_*.deb)
tgz=$(ls "$out"/quorvia-time-*.tar.gz)
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$out/deb" "$out/app"
dpkg-deb -x "$deb" "$out/deb"
for f in usr/lib/quorvia-time/quorvia-time usr/lib/quorvia-time/quorvia-desktop.so \
         usr/share/applications/ai.norvix.quorvia.time.desktop \
         usr/share/icons/hicolor/128x128/apps/ai.norvix.quorvia.time.png; do
  [[ -e "$out/deb/$f" ]] || fail "the .deb has no $f"
done
[[ $(readlink "$out/deb/usr/bin/quorvia-time") == ../lib/quorvia-time/quorvia-time ]] || fail "no /usr/bin link"
grep -q 'MimeType=x-scheme-handler/quorvia-time;' "$out/deb/usr/share/applications/ai.norvix.quorvia.time.desktop" \
  || fail "the desktop entry does not take quorvia-time links"
grep -qa QUORVIA_INSTALLER_KIND__DEB "$out/deb/usr/lib/quorvia-time/quorvia-desktop.so" || fail "the .deb is not marked DEB"

tar -xzf "$tgz" -C "$out/app"
tops=("$out"/app/*)
[[ ${#tops[@]} == 1 && -d ${tops[0]} ]] || fail "the .tar.gz does not hold exactly one folder"
[[ -x ${tops[0]}/quorvia-time && -f ${tops[0]}/quorvia-desktop.so ]] || fail "the folder does not hold the program"
grep -qa QUORVIA_INSTALLER_KIND__APP "${tops[0]}/quorvia-desktop.so" || fail "the .tar.gz is not marked APP"

grep -qa QUORVIA_INSTALLER_KIND__UNK "$build/quorvia-desktop.so" || fail "the plain build lost its UNK marker"
echo "packages ok"
