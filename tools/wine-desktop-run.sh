#!/usr/bin/env bash
# Runs a GoogleTest program of the Windows build under wine on a desktop of its own with
# wine's null display driver: its windows are made, painted and driven, and nobody sees them
# (a run without DISPLAY can make no window otherwise). CTest's emulator for the window tests.
#   tools/wine-desktop-run.sh PROGRAM.exe [ARGUMENTS...]
# wine's explorer does not hand the program's exit code on, so the outcome is read from
# GoogleTest's own summary: passed only when it says so and names no failure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${VARDEX_WINEPREFIX:-$repo/build-windows/wineprefix}
source "$repo/tools/wine-prefix.sh"
ensure_wine_prefix
program=$1
shift
case "$program" in
  /*) program="Z:${program//\//\\}" ;;
  *) echo "wine-desktop-run: give the program as an absolute path" >&2; exit 64 ;;
esac

output=$(mktemp)
trap 'rm -f "$output"' EXIT
set +e
timeout --kill-after=10 240 "$wine" explorer /desktop=vardex-tests,1024x768,null "$program" "$@" | tee "$output"
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || { echo "wine-desktop-run: wine ended with $status" >&2; exit "$status"; }
for argument in "$@"; do
  [ "$argument" = --gtest_list_tests ] && exit 0
done
grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"
