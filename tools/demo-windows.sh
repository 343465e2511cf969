#!/usr/bin/env bash
# The demo's main job with the Windows programs, under wine: the three simulated manikins of
# tools/demo.sh, each mapped to a COM port of the wine prefix, and `Vardex.exe --silent
# --verify` run from the Windows install layout (update.ini and the main-board images beside
# Vardex.exe, the CAN-module files in nodeflash\cmd-busmate\canmod_fw); then the report.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source tools/demo-common.sh

echo "Building the Windows programs into build-windows (and the Linux bench into build) ..."
bash tools/build-windows.sh >/dev/null
if [ ! -x build/bench/compose/vardex-bench ]; then
  cmake -S . -B build >/dev/null
  cmake --build build --target vardex-bench -j"$(nproc)" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r build-windows/install "$work/app"
mkdir -p "$work/temp"
demo_write_firmware_into "$work/app" "$work/app/nodeflash/cmd-busmate/canmod_fw"

echo
echo "The bench is coming up with three manikins; update.ini names 2.0.0.5 (adult), 2.1.0.6 (baby), 3.1.0.1234."
echo
echo "C:\\...> Vardex.exe --silent --verify"
set +e
(cd "$work/app" && timeout --kill-after=10 900 bash "$repo/tools/wine-bench.sh" --show-ports --temp "$work/temp" \
  "$repo/tools/demo-scenario.json" -- ./Vardex.exe --silent --verify)
status=$?
set -e
echo "(exit code $status)"
echo
echo "The report ($(ls "$work/temp" | grep _Vardex_)):"
tr -d '\r' <"$work"/temp/*_Vardex_*.log
exit "$status"
