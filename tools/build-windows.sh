#!/usr/bin/env bash
# Builds the Windows programs (64-bit, mingw-w64, static runtime) into build-windows and
# installs them in the Windows layout into build-windows/install (Vardex.exe, vardexctl.exe,
# nodeflash\nodeflash.exe, nodeflash\cmd-busmate\bin\cmd-busmate.exe with libbusmate.dll,
# nodeflash\cmd-busmate\canmod_fw\ and dev\shm\).
#
#   tools/build-windows.sh [--installer [--firmware DIR]] [--tests] [CMAKE CONFIGURE ARGUMENTS...]
#
# --installer also builds the setup package build-windows/vardex-setup-<version>.exe, with
# the firmware in DIR (update.ini, the main-board DfuSe files, canmod_fw/ with the CAN-module
# files and, where the PCs are to get it, driver/ with the boot loader's driver package: one
# .inf and its signed .cat, installed before the update) or, without --firmware, the bench
# firmware of the demo and no driver package.
# --tests also runs the Windows tests and the end-to-end runs under wine (the setup package
# among them, so it is built too), against the bench of the Linux build in ./build (made
# first when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

build_dir=${BUILD_DIR:-build-windows}
run_tests=0
installer=0
firmware=
configure_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) run_tests=1; installer=1 ;;
    --installer) installer=1 ;;
    --firmware)
      [ $# -ge 2 ] && [ -d "$2" ] || { echo "build-windows: --firmware needs a folder" >&2; exit 64; }
      firmware=$(cd "$2" && pwd)
      shift
      ;;
    *) configure_args+=("$1") ;;
  esac
  shift
done

# The packages of packaging/debian-packages.txt, the cross compiler and wine among them.
missing=()
for tool in x86_64-w64-mingw32-g++-posix cmake; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ "$run_tests" = 1 ] && [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine64 >/dev/null; then missing+=(wine64); fi
if [ "$installer" = 1 ] && ! command -v makensis >/dev/null; then missing+=(makensis); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-windows: ${missing[*]} missing; installing the packages of packaging/debian-packages.txt" >&2
  bash tools/setup.sh --packages-only
fi

werror=()
[ "${VARDEX_WARNINGS_AS_ERRORS:-0}" = 1 ] && werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
# The tests need their targets, whatever an earlier configure chose.
[ "$run_tests" = 1 ] && configure_args=(-DBUILD_TESTING=ON "${configure_args[@]}")
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "${werror[@]}" "${configure_args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
rm -rf "$build_dir/install"
cmake --install "$build_dir" --prefix "$build_dir/install" >/dev/null
echo "build-windows: the Windows programs are in $build_dir/install"

if [ "$installer" = 1 ]; then
  version=$(sed -n 's/^project(vardex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  rm -f "$build_dir"/vardex-setup-*.exe
  bash packaging/windows/installer/build-setup.sh "$build_dir/install" "$build_dir/vardex-setup-$version.exe" \
    "$version" ${firmware:+"$firmware"}
fi

if [ "$run_tests" = 1 ]; then
  # The bench is a Linux program; it serves the Windows programs unchanged.
  if [ ! -x build/bench/compose/vardex-bench ]; then
    cmake -S . -B build "${werror[@]}" >/dev/null
    cmake --build build --target vardex-bench -j"$(nproc)"
  fi
  # Made before the tests, whose listing under wine would otherwise wait for it.
  (export WINEPREFIX=$repo/$build_dir/wineprefix && source tools/wine-prefix.sh && ensure_wine_prefix)
  ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j"$(nproc)"
fi
