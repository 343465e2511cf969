#!/usr/bin/env bash
# The main job on the virtual bench: a simulated manikin with CAN nodes comes up on a
# pseudo-terminal, and the installed tools discover the nodes and update one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash tools/setup.sh >/dev/null
prefix=$repo/build/demo-install
rm -rf "$prefix"
cmake --install build --prefix "$prefix" >/dev/null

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
tool() {
  printf '\n$ cmd-busmate %s\n' "$*"
  (cd "$nodeflash_dir" && ./cmd-busmate/bin/cmd-busmate "$@" "--port=$port")
}

tool --discover
tool --discoverapp
tool -v -n2 --loadmodule=2

# A firmware image for node 2's application: the 38-byte header carries version 2.0.0.
{
  printf '\0\0\0\0\2\0\0\0\0\0'            # Crc, LoadModuleID 2, SubID, Reserved
  printf '2.0.0'; head -c 19 /dev/zero              # LoadModuleVer, 24 bytes
  printf '\0\20\0\0'                              # DataBlobSize 4096
  head -c 4096 /dev/urandom
} >"$work/app.bin"
tool --enterboot -n2
tool --update="$work/app.bin" -n2 --loadmodule=2
tool --enterapp -n2
tool -v -n2 --loadmodule=2
