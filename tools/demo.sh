#!/usr/bin/env bash
# The main job on the virtual bench, as an installer runs it: three simulated manikins (an
# adult and a baby of the legacy models and a current-generation one with three CAN
# nodes, one of them out of date), all with older main-board firmware than update.ini
# names; `vardex --silent --verify` from an installed layout updates them, reading each
# main board's image back before it is started; then the report and what changed on
# each manikin.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source tools/demo-common.sh

build_dir=${BUILD_DIR:-build-demo}
echo "Building the programs (no tests) into $build_dir ..."
prefix=$repo/$build_dir/install
demo_build_and_install "$build_dir" "$prefix"

work=$(mktemp -d)
cleanup() {
  demo_stop_bench
  rm -rf "$work"
}
trap cleanup EXIT

demo_start_bench "$prefix" "$work/bench" "$work/bench.out"
mkdir -p "$work/run" "$work/temp"
demo_write_firmware "$work/run" "$prefix"
cd "$work/run"

before=$(demo_manikins "$prefix")
echo
echo "Bench is up with three manikins; update.ini names 2.0.0.5 (adult), 2.1.0.6 (baby), 3.1.0.1234."
echo
echo "\$ vardex --silent --verify"
set +e
TEMP=$work/temp COMPUTERNAME=DEMO-PC timeout --kill-after=10 600 "$prefix/bin/vardex" --silent --verify
status=$?
set -e
echo "(exit code $status)"

echo
echo "The report ($(ls "$work/temp")):"
tr -d '\r' <"$work/temp"/*.log

echo
echo "What changed on each manikin:"
after=$(demo_manikins "$prefix")
while IFS='|' read -r port model version; do
  now=$(printf '%s\n' "$after" | grep -F "$port|" | cut -d'|' -f3)
  printf '  %-28s %-30s %s -> %s\n' "${port##*/}" "$model" "$version" "${now:-(not back on its port)}"
done <<<"$before"
grep -h 'Updating node\|Modules updated' "$work/temp"/*.log | tr -d '\r' | sed -E 's/^ *"//; s/",?$//; s/^/  CAN: /' || true
exit "$status"
