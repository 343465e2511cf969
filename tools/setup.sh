#!/usr/bin/env bash
# Installs the Debian packages the build needs (when any is missing), then configures and
# builds into ./build (or $BUILD_DIR). Extra arguments go to the configure step;
# --packages-only stops after the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(grep -v '^\s*#' packaging/debian-packages.txt | sed '/^\s*$/d')
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

[ "${1:-}" = --packages-only ] && exit 0

build_dir=${BUILD_DIR:-build}
# CI sets VARDEX_WARNINGS_AS_ERRORS=1.
werror=()
[ "${VARDEX_WARNINGS_AS_ERRORS:-0}" = 1 ] && werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
cmake -S . -B "$build_dir" "${werror[@]}" "$@"
cmake --build "$build_dir" -j"$(nproc)"
