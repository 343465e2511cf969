#!/usr/bin/env bash
# Builds the Windows programs (64-bit, mingw-w64) into build-windows and, with --tests, runs
# their tests under wine. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-windows}
run_tests=0
configure_args=()
for argument in "$@"; do
  case "$argument" in
    --tests) run_tests=1 ;;
    *) configure_args+=("$argument") ;;
  esac
done

for tool in x86_64-w64-mingw32-g++-posix cmake; do
  command -v "$tool" >/dev/null || { echo "build-windows: $tool not found; install the packages in packaging/debian-packages.txt" >&2; exit 1; }
done

warnings=()
[ "${VARDEX_WARNINGS_AS_ERRORS:-0}" = 1 ] && warnings=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "${warnings[@]}" "${configure_args[@]}"
cmake --build "$BUILD_DIR" -j"$(nproc)"

if [ "$run_tests" = 1 ]; then
  bash tools/wine-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j"$(nproc)"
fi
