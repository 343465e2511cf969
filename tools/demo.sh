#!/usr/bin/env bash
# The main job on the virtual bench, as an installer runs it: three simulated manikins (an
# adult and a baby of the legacy models and a current-generation one with three CAN
# nodes, one of them out of date), all with older main-board firmware than update.ini
# names; `vardex --silent` from an installed layout updates them; then the report and
# what changed on each manikin.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

build_dir=${BUILD_DIR:-build-demo}
echo "Building the programs (no tests) into $build_dir ..."
BUILD_DIR=$build_dir bash tools/setup.sh -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
prefix=$repo/$build_dir/install
rm -rf "$prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

work=$(mktemp -d)
bench_pid=
cleanup() {
  if [ -n "$bench_pid" ]; then
    kill "$bench_pid" 2>/dev/null || true
    wait "$bench_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$prefix/bin/vardex-bench" tools/demo-scenario.json --root "$work/bench" >"$work/bench.out" &
bench_pid=$!
for _ in $(seq 100); do
  grep -qx ready "$work/bench.out" 2>/dev/null && break
  sleep 0.1
done
grep -qx ready "$work/bench.out" || { echo "the bench did not start:"; cat "$work/bench.out"; exit 1; }
while IFS='=' read -r name value; do
  case "$name" in VARDEX_SYSFS|VARDEX_DEVDIR|VARDEX_USB_BUS) export "$name=$value" ;; esac
done <"$work/bench.out"

# Main-board images as DfuSe files; the bench's boot loader reads the version marker.
dfuse() {  # OUT VERSION
  local image=$work/image.bin size
  { head -c 512 /dev/zero; printf 'VERSION=%s\0' "$2"; head -c 150000 /dev/urandom; } >"$image"
  size=$(stat -c %s "$image")
  le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
  {
    printf 'DfuSe\x01'; le32 $((11 + 274 + 8 + size)); printf '\x01'
    printf 'Target\x00'; le32 1; printf 'Internal Flash'; head -c $((255 - 14)) /dev/zero
    le32 $((8 + size)); le32 1
    le32 $((0x08000000)); le32 "$size"; cat "$image"
  } >"$1"
  dfu-suffix -v 0483 -p df11 -d ffff -S 0x011a -a "$1" >/dev/null
}
# A CAN-module firmware file: the 38-byte header (load module 2 = application), the image.
canmodule() {  # OUT VERSION
  {
    printf '\0\0\0\0\2\0\0\0\0\0'
    printf '%s' "$2"; head -c $((24 - ${#2})) /dev/zero
    printf '\0\20\0\0'
    head -c 4096 /dev/urandom
  } >"$1"
}

mkdir -p "$work/run" "$work/temp"
cd "$work/run"
dfuse adult.dfu 2.0.0.5
dfuse baby.dfu 2.1.0.6
dfuse current.dfu 3.1.0.1234
printf 'VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\nVAVER=2.0.0.5\nVBVER=2.1.0.6\nMkIIVER=3.1.0.1234\n' >update.ini
canmodule "$prefix/lib/vardex/nodeflash/cmd-busmate/canmod_fw/42_application.bin" 2.0.0
canmodule "$prefix/lib/vardex/nodeflash/cmd-busmate/canmod_fw/43_application.bin" 2.3.1

# "port model version" per manikin, from vardexctl list.
manikins() {
  "$prefix/bin/vardexctl" list 2>/dev/null | grep portPath |
    sed -E 's/.*"portPath":"([^"]*)".*"modelName":"([^"]*)".*"firmwareVersion":"([^"]*)".*/\1|\2|\3/'
}
before=$(manikins)
echo
echo "Bench is up with three manikins; update.ini names 2.0.0.5 (adult), 2.1.0.6 (baby), 3.1.0.1234."
echo
echo "\$ vardex --silent"
set +e
TEMP=$work/temp COMPUTERNAME=DEMO-PC "$prefix/bin/vardex" --silent
status=$?
set -e
echo "(exit code $status)"

echo
echo "The report ($(ls "$work/temp")):"
tr -d '\r' <"$work/temp"/*.log

echo
echo "What changed on each manikin:"
after=$(manikins)
while IFS='|' read -r port model version; do
  now=$(printf '%s\n' "$after" | grep -F "$port|" | cut -d'|' -f3)
  printf '  %-28s %-30s %s -> %s\n' "${port##*/}" "$model" "$version" "${now:-(not back on its port)}"
done <<<"$before"
grep -h 'Updating node\|Modules updated' "$work/temp"/*.log | tr -d '\r' | sed -E 's/^ *"//; s/",?$//; s/^/  CAN: /' || true
exit "$status"
