#!/usr/bin/env bash
# Pictures of Vardex.exe's windows for the README: vardex-screenshots.exe of the Windows
# build prints each window under wine (on a desktop of wine's null display driver, so no
# display is needed) and the BMP files become docs/screenshots/windows/*.png.
#   tools/windows-screenshots.sh [WINDOWS_BUILD_FOLDER]   (default: build-windows)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build-windows}" && pwd)
program=$build/vardex/win32/vardex-screenshots.exe
[ -f "$program" ] || { echo "windows-screenshots: $program is missing; build the target vardex-screenshots" >&2; exit 66; }
export WINEPREFIX=${VARDEX_WINEPREFIX:-$build/wineprefix}
source "$repo/tools/wine-prefix.sh"
ensure_wine_prefix

pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
windows_path() { echo "Z:${1//\//\\}"; }
timeout --kill-after=10 120 "$wine" explorer /desktop=vardex-screenshots,1024x768,null \
  "$(windows_path "$program")" "$(windows_path "$pictures")" >/dev/null
shopt -s nullglob
bitmaps=("$pictures"/*.bmp)
[ ${#bitmaps[@]} -gt 0 ] || { echo "windows-screenshots: vardex-screenshots.exe printed no window" >&2; exit 1; }
out=$repo/docs/screenshots/windows
mkdir -p "$out"
for bitmap in "${bitmaps[@]}"; do
  name=$(basename "$bitmap" .bmp)
  python3 "$repo/tools/bmp-to-png.py" "$bitmap" "$out/$name.png"
  echo "$out/$name.png"
done
