#!/usr/bin/env bash
# busmate-throughput.exe under wine against the bench's node on COM10: how close the
# Windows pacing (a high-resolution waitable timer per task) comes to the floor there.
#
#   bash libbusmate/perf/throughput-wine.sh [WINDOWS_BUILD [LINUX_BUILD]]
#
# WINDOWS_BUILD (default build-windows) must hold the target busmate-throughput; the bench
# comes from LINUX_BUILD (default build). wine takes its timers from Linux, so this shows
# the mechanism at work, not a PC's timer tick.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=$(cd "${1:-$repo/build-windows}" && pwd)
linux_build=$(cd "${2:-$repo/build}" && pwd)
program=$windows_build/libbusmate/perf/busmate-throughput.exe
[ -f "$program" ] || { echo "throughput-wine: build $program first (cmake --build $windows_build --target busmate-throughput)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program beside the library it links, as installed.
cp "$program" "$windows_build/libbusmate/libbusmate.dll" "$work/"
cd "$work"
bash "$repo/tools/wine-bench.sh" --bench "$linux_build/bench/compose/vardex-bench" \
  "$repo/libbusmate/perf/throughput-scenario.json" -- ./busmate-throughput.exe 10
