#!/usr/bin/env bash
# Cold start of the native-messaging host, side by side in one run:
#   exec to the answer of one "ping"  vs  a minimal C program answering one frame
#   one "tab" into an existing store  vs  the sqlite3 tool writing the same meta row
# Uses hyperfine when present (installs Debian's when it can), else a timed loop.
# Host program: $QT_BENCH_HOST, else the build's quorvia-time.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QT_BUILD_DIR:-build-bridge-bench}
runs=${BENCH_RUNS:-200}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_TESTS=OFF -DQT_BUILD_WEB=OFF >/dev/null
targets=(bridge_bench_minimal bridge_bench_host)
[[ -n "${QT_BENCH_HOST:-}" ]] || targets+=(quorvia-time)
cmake --build "$build_dir" --target "${targets[@]}" >/dev/null
build_path=$(cd "$build_dir" && pwd)
host=${QT_BENCH_HOST:-$build_path/quorvia-time}
minimal=$build_path/src/bridge/bridge_bench_minimal
static_host=$build_path/src/bridge/bridge_bench_host

if ! command -v hyperfine >/dev/null 2>&1 && [[ $(id -u) -eq 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends hyperfine >/dev/null 2>&1 || true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frame() { python3 -c 'import struct,sys; b=sys.argv[1].encode(); sys.stdout.buffer.write(struct.pack("=I",len(b))+b)' "$1"; }
frame '{"type":"ping"}' >"$work/ping.bin"
frame '{"type":"tab","browser":"firefox","url":"https://a.example/page","title":"Page"}' >"$work/tab.bin"
export XDG_DATA_HOME=$work/data
store=$work/data/ai.norvix.quorvia.time/time.sqlite
# Make the store (and put it in WAL mode) as a first host run does.
"$host" --nm-host <"$work/tab.bin" >/dev/null
[[ -f "$store" ]] || { echo "the host made no store at $store" >&2; exit 1; }
# The row the host writes, with a value that differs at every run: an
# unchanged value would cost SQLite no write at all.
value="'{\"app_key\":\"firefox\",\"at\":' || strftime('%s','now') || ',\"title\":\"Page ' || (random() % 1000) || '\",\"url\":\"https://a.example/page\"}'"
echo "INSERT INTO meta (key, value) VALUES ('browser_tab', $value) ON CONFLICT(key) DO UPDATE SET value = excluded.value;" >"$work/write.sql"

names=("minimal C ping" "host ping" "sqlite3 meta write" "host tab" "static-C++ ping" "static-C++ tab")
cmds=("$minimal <$work/ping.bin >/dev/null"
      "$host --nm-host <$work/ping.bin >/dev/null"
      "sqlite3 -batch -init /dev/null $store <$work/write.sql"
      "$host --nm-host <$work/tab.bin >/dev/null"
      "$static_host --nm-host <$work/ping.bin >/dev/null"
      "$static_host --nm-host <$work/tab.bin >/dev/null")

declare -a medians mins
name_args=()
for n in "${names[@]}"; do name_args+=(-n "$n"); done
if command -v hyperfine >/dev/null 2>&1; then
  # hyperfine runs each command through a shell (for the redirection) and
  # subtracts the shell's own start-up.
  hyperfine --warmup 20 --runs "$runs" --export-json "$work/h.json" \
    "${name_args[@]}" "${cmds[@]}" >/dev/null 2>&1
  mapfile -t medians < <(python3 -c 'import json,sys; [print(r["median"]*1e6) for r in json.load(open(sys.argv[1]))["results"]]' "$work/h.json")
  mapfile -t mins < <(python3 -c 'import json,sys; [print(r["min"]*1e6) for r in json.load(open(sys.argv[1]))["results"]]' "$work/h.json")
  tool="hyperfine, $runs runs each"
else
  for c in "${cmds[@]}"; do
    for _ in $(seq 20); do eval "$c"; done
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do eval "$c"; done
    end=$(date +%s%N)
    medians+=("$(( (end - start) / runs / 1000 ))")
    mins+=("${medians[-1]}")
  done
  tool="timed loop, $runs runs each, mean (includes the shell's own cost)"
fi

printf 'Host cold start (%s; load %s)\n' "$tool" "$(cut -d' ' -f1 /proc/loadavg)"
printf '  %-20s %11s %11s\n' "" "median us" "min us"
for i in "${!names[@]}"; do printf '  %-20s %11.0f %11.0f\n' "${names[$i]}" "${medians[$i]}" "${mins[$i]}"; done
python3 - "${medians[@]}" "${mins[@]}" <<'PY'
import sys
v = [float(x) for x in sys.argv[1:]]
half = len(v) // 2
# Under heavy load hyperfine's shell correction can eat a whole short run.
ratio = lambda a, b: f"{a / b:.2f}x" if b > 0 else "n/a"
for label, m in (("median", v[:half]), ("min", v[half:])):
    print(f"  {label:6}: ping vs minimal {ratio(m[1], m[0])} (goal <= 3)   tab vs sqlite3 {ratio(m[3], m[2])} (goal <= 1.5)"
          f"   static-C++: {ratio(m[4], m[0])} / {ratio(m[5], m[2])}")
PY

# Instructions per run do not depend on the machine's load (BENCH_CALLGRIND=0 skips).
if [[ "${BENCH_CALLGRIND:-1}" == 1 ]] && command -v valgrind >/dev/null 2>&1; then
  echo "Instructions per run (callgrind)"
  declare -a instr
  for i in "${!cmds[@]}"; do
    n=$(eval "valgrind --tool=callgrind --callgrind-out-file=/dev/null ${cmds[$i]/%>\/dev\/null/} 2>&1 >/dev/null" |
        sed -n 's/.*Collected : //p')
    instr+=("$n")
    printf '  %-20s %11s\n' "${names[$i]}" "$n"
  done
  python3 -c 'import sys; v=[int(x) for x in sys.argv[1:]]; print(f"  ping vs minimal {v[1]/v[0]:.2f}x   tab vs sqlite3 {v[3]/v[2]:.2f}x   static-C++: {v[4]/v[0]:.2f}x / {v[5]/v[2]:.2f}x")' "${instr[@]}"
fi
