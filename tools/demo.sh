#!/usr/bin/env bash
# The main job on the virtual bench: a simulated manikin with CAN nodes comes up on a
# pseudo-terminal, and the installed tools discover the nodes and update one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash tools/setup.sh >/dev/null
build_dir=${BUILD_DIR:-build}
prefix=$repo/$build_dir/demo-install
rm -rf "$prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

work=$(mktemp -d)
bench_pid=
cleanup() {
  [ -n "$bench_pid" ] && kill "$bench_pid" 2>/dev/null && wait "$bench_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$prefix/bin/vardex-bench" bench/scenarios/demo.json --root "$work/bench" >"$work/bench.out" &
bench_pid=$!
for _ in $(seq 100); do
  grep -qx ready "$work/bench.out" 2>/dev/null && break
  sleep 0.1
done
grep -qx ready "$work/bench.out" || { echo "the bench did not start:"; cat "$work/bench.out"; exit 1; }
while IFS='=' read -r name value; do
  case "$name" in VARDEX_SYSFS|VARDEX_DEVDIR|VARDEX_USB_BUS) export "$name=$value" ;; esac
done <"$work/bench.out"
port=$(grep -m1 '/ttyACM' "$work/bench.out" | grep -o '/[^ ]*ttyACM[0-9]*')
echo "Bench is up; the manikin's serial port is $port"

nodeflash_dir=$prefix/lib/vardex/nodeflash
run() {
  printf '\n$ %s\n' "$*"
  "$@"
}
tool() {
  printf '\n$ cmd-busmate %s\n' "$*"
  (cd "$nodeflash_dir" && ./cmd-busmate/bin/cmd-busmate "$@" "--port=$port")
}

# A CAN-module firmware file: the 38-byte header (version 2.0.0 for load module 2), then
# the image.
firmware() {
  printf '\0\0\0\0\2\0\0\0\0\0'            # Crc, LoadModuleID 2, SubID, Reserved
  printf '%s' "$1"; head -c $((24 - ${#1})) /dev/zero   # LoadModuleVer, 24 bytes
  printf '\0\20\0\0'                        # DataBlobSize 4096
  head -c 4096 /dev/urandom
}

run "$prefix/bin/vardexctl" list

tool --discover
tool --discoverapp
tool -r4 -n2
tool -v -n2 --loadmodule=2
firmware 2.0.0 >"$work/app.bin"
tool --enterboot -n2
tool --update="$work/app.bin" -n2 --loadmodule=2
tool --enterapp -n2
tool -v -n2 --loadmodule=2

# nodeflash brings every module up to date from its firmware folder: node 3 (application
# id 43) gets a newer application; node 5 sits in its boot loader and is forced.
firmware 2.4.0 >"$nodeflash_dir/cmd-busmate/canmod_fw/43_application.bin"
firmware 1.1.0 >"$nodeflash_dir/cmd-busmate/canmod_fw/44_application.bin"
cd "$nodeflash_dir"
run ./nodeflash -p "$port" -i
run ./nodeflash -p "$port"
run ./nodeflash -p "$port" -i
