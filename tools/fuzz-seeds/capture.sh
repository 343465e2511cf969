#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora (*/fuzz/seeds/TARGET) from real traffic: the demo's
# silent upgrade with --verify runs under strace against the bench, and every byte the
# programs exchanged (the manikins' serial lines, the CAN proxy's line, the tool's
# documents, the command lines, the boot loader's answers) is cut into seeds; a boot
# loader in DFU mode gives its whole descriptor set; the DfuSe files and memory maps are
# small ones of the demo's kind. Paths are rewritten as on a PC. The operation-steps seeds
# come from build/dfu/tests/dfu_fuzz_seed_writer instead. Needs strace, python3, dfu-util.
#
#   bash tools/fuzz-seeds/capture.sh INSTALLED_PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
prefix=$(cd "${1:?usage: bash tools/fuzz-seeds/capture.sh INSTALLED_PREFIX}" && pwd -P)
for tool in strace python3 dfu-suffix; do
  command -v "$tool" >/dev/null || { echo "capture: $tool is needed" >&2; exit 1; }
done
source "$repo/tools/demo-common.sh"
work=$(mktemp -d)
cleanup() {
  demo_stop_bench
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/run" "$work/temp"
demo_start_bench "$prefix" "$work/bench" "$work/bench.out"
demo_write_firmware "$work/run" "$prefix"
(cd "$work/run" && TEMP=$work/temp COMPUTERNAME=BENCH timeout 300 strace -f -xx -s 8192 \
  -e trace=execve,openat,read,write,sendto,recvfrom,connect,clone,clone3,fork,vfork \
  -o "$work/trace" "$prefix/bin/vardex" --silent --verify >"$work/stdout" 2>"$work/stderr") ||
  { echo "capture: vardex failed:" >&2; cat "$work/stdout" "$work/stderr" >&2; exit 1; }
demo_stop_bench

echo '{"manikins": [{"startIn": "dfu", "manikin": {"model": 18, "variant": 43}}]}' >"$work/dfu-scenario.json"
timeout --kill-after=10 60 "$prefix/bin/vardex-bench" "$work/dfu-scenario.json" --root "$work/dfu-bench" >"$work/dfu-bench.out" &
demo_bench_pid=$!
wait_for_bench "$work/dfu-bench.out"
python3 "$here/dump_descriptors.py" "$work/dfu-bench/usb/1-1.sock" >"$work/descriptors"
demo_stop_bench

for folder in "$repo"/*/fuzz/seeds "$repo"/*/*/fuzz/seeds; do
  for target in "$folder"/*; do
    [ "$(basename "$target")" = fuzz_operation_steps ] || rm -rf "$target"
  done
done
python3 "$here/extract.py" "$repo" "$work/trace" "$work/bench" "$prefix" "$work/descriptors"
