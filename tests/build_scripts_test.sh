#!/usr/bin/env bash
# scripts/build.sh and scripts/test.sh, run in a copy with cmake, ctest and nproc stood in for:
# the jobs they ask for, the folder they build in and the sanitizer switch they hand to CMake.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/scripts" "$tmp/bin"
cp "$src/scripts/build.sh" "$src/scripts/test.sh" "$tmp/tree/scripts/"
printf '#!/bin/sh\n' >"$tmp/tree/scripts/deps.sh"
# The stand-ins write what they were asked into the log; cmake makes the folder it is given.
cat >"$tmp/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$QT_TEST_LOG"
while (($#)); do [[ $1 == -B ]] && mkdir -p "$2"; shift; done
EOF
printf '#!/bin/sh\necho "ctest $* in ${PWD##*/}" >>"$QT_TEST_LOG"\n' >"$tmp/bin/ctest"
printf '#!/bin/sh\necho 7\n' >"$tmp/bin/nproc"
chmod +x "$tmp/tree/scripts/deps.sh" "$tmp/bin/"*

failures=0
# environment | what the log must hold, one pattern a line
cases=(
  "|cmake -S . -B build .*-DQT_SANITIZE=OFF
cmake --build build -j7\$
ctest .*-j7 .* in build\$"
  "CMAKE_BUILD_PARALLEL_LEVEL=3 CTEST_PARALLEL_LEVEL=2|cmake --build build -j3\$
ctest .*-j2 .* in build\$"
  "QT_SANITIZE=1|cmake -S . -B build-asan .*-DQT_SANITIZE=ON
cmake --build build-asan -j7\$
ctest .*-j7 .* in build-asan\$"
  "QT_SANITIZE=1 QT_BUILD_DIR=elsewhere CMAKE_BUILD_PARALLEL_LEVEL=4|cmake -S . -B elsewhere .*-DQT_SANITIZE=ON
cmake --build elsewhere -j4\$
ctest .*-j7 .* in elsewhere\$"
)
for c in "${cases[@]}"; do
  vars=${c%%|*} want=${c#*|}
  log=$tmp/log
  : >"$log"
  # shellcheck disable=SC2086
  if ! env -u QT_SANITIZE -u QT_BUILD_DIR -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL \
      PATH="$tmp/bin:$PATH" QT_TEST_LOG="$log" $vars bash "$tmp/tree/scripts/test.sh" >/dev/null 2>&1; then
    echo "FAILED: scripts/test.sh with '$vars' did not succeed"; ((failures++)); continue
  fi
  while IFS= read -r pattern; do
    grep -qE -- "$pattern" "$log" ||
      { echo "FAILED: with '$vars' nothing like '$pattern' in:"; cat "$log"; ((failures++)); }
  done <<<"$want"
  rm -rf "$tmp/tree/build" "$tmp/tree/build-asan" "$tmp/tree/elsewhere"
done
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "all checks passed"
