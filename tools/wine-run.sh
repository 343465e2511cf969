#!/usr/bin/env bash
# Runs a Windows program under wine in the Windows build's prefix: CTest's emulator for the
# cross-built tests.   tools/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${VARDEX_WINEPREFIX:-$repo/build-windows/wineprefix}
source "$repo/tools/wine-prefix.sh"
ensure_wine_prefix
exec "$wine" "$@"
