#!/usr/bin/env bash
# Times `nodeflash -i` against a simulated manikin with three CAN nodes, from an installed
# layout, and compares the wall time with the floor the protocol's windows set:
#   two discoveries of 2 s each, plus per node the five requests of its survey (two
#   version queries, which end once the node's six version frames are in, and three
#   configuration reads), each at least one paced frame of 1 ms on the serial proxy.
# Usage: nodeflash/perf/info-benchmark.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-3}
nodes=3
floor=$(awk -v n="$nodes" 'BEGIN { printf "%.3f", 2 * 2.0 + n * 5 * 0.001 }')

work=$(mktemp -d)
bench_pid=
cleanup() {
  [ -n "$bench_pid" ] && kill "$bench_pid" 2>/dev/null && wait "$bench_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

layout=$work/prefix/lib/vardex/nodeflash
bench_program=$work/prefix/bin/vardex-bench
if ! cmake --install "$build" --prefix "$work/prefix" >/dev/null 2>&1; then
  # A partial build: lay the same folders out from the build tree.
  echo "(cmake --install failed; using the build tree's programs in the installed layout)"
  mkdir -p "$layout/cmd-busmate/bin" "$layout/cmd-busmate/canmod_fw" "$layout/cmd-busmate/dev/shm"
  cp "$build/nodeflash/nodeflash" "$layout/"
  cp "$build/cmd-busmate/cmd-busmate" "$layout/cmd-busmate/bin/"
  cp -P "$build"/libbusmate/libbusmate.so* "$layout/cmd-busmate/bin/"
  bench_program=$build/bench/compose/vardex-bench
fi

firmware() {  # name version
  {
    printf '\0\0\0\0\2\0\0\0\0\0'
    printf '%s' "$2"; head -c $((24 - ${#2})) /dev/zero
    printf '\0\4\0\0'
    head -c 1024 /dev/urandom
  } >"$layout/cmd-busmate/canmod_fw/$1"
}
firmware 42_app.bin 2.4.0
firmware 43_app.bin 1.4.0
firmware 44_app.bin 3.0.0
firmware 7_canlib_1.bin 1.0.0

timeout --kill-after=10 3600 "$bench_program" nodeflash/perf/scenario-three-nodes.json --root "$work/bench" >"$work/bench.out" &
bench_pid=$!
for _ in $(seq 100); do
  grep -qx ready "$work/bench.out" 2>/dev/null && break
  sleep 0.1
done
grep -qx ready "$work/bench.out" || { echo "the bench did not start:"; cat "$work/bench.out"; exit 1; }
port=$(grep -m1 -o '/[^ ]*ttyACM[0-9]*' "$work/bench.out")

# Where the time goes: one discovery and one configuration read by the tool alone.
timed() {
  local start end
  start=$(date +%s.%N)
  (cd "$layout" && timeout --kill-after=10 120 ./cmd-busmate/bin/cmd-busmate "$@" "--port=$port" >/dev/null)
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
echo "tool alone: --discover $(timed --discover) s, -r4 -n2 $(timed -r4 -n2) s, -v -n2 --loadmodule=2 $(timed -v -n2 --loadmodule=2) s"

echo "nodeflash -i on $nodes nodes; protocol floor ${floor} s"
total=0
best=
for run in $(seq "$runs"); do
  start=$(date +%s.%N)
  (cd "$layout" && timeout --kill-after=10 600 ./nodeflash -p "$port" -i >"$work/run.out" 2>&1) || { cat "$work/run.out"; exit 1; }
  end=$(date +%s.%N)
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  total=$(awk -v t="$total" -v x="$took" 'BEGIN { printf "%.2f", t + x }')
  best=$(awk -v b="$best" -v x="$took" 'BEGIN { printf "%.2f", (b == "" || x < b) ? x : b }')
  echo "run $run: ${took} s ($(awk -v x="$took" -v f="$floor" 'BEGIN { printf "%+.1f", (x / f - 1) * 100 }') % over the floor)"
done
mean=$(awk -v t="$total" -v n="$runs" 'BEGIN { printf "%.2f", t / n }')
echo "mean: ${mean} s, $(awk -v x="$mean" -v f="$floor" 'BEGIN { printf "%+.1f", (x / f - 1) * 100 }') % over the floor (goal: within +10 %)"
echo "best: ${best} s, $(awk -v x="$best" -v f="$floor" 'BEGIN { printf "%+.1f", (x / f - 1) * 100 }') % over the floor"
echo "output of the last run:"
cat "$work/run.out"
