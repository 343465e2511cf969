#!/usr/bin/env bash
# Run by an operator account on a machine with the package installed (and the CAN
# firmware put in place by root): brings up a bench manikin with the installed
# vardex-bench, and runs the installed `vardex --silent` in a working folder holding
# update.ini and the main-board file. Writes into OUTDIR: status (vardex's exit code),
# report.log, vardex.out, vardex.err, head.txt (nodeflash -v) and versions-after.txt.
set -euo pipefail
fixtures=$(cd "$(dirname "$0")" && pwd)
outdir=$1
source "$fixtures/../../tools/bench-files.sh"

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

timeout --kill-after=10 900 vardex-bench "$fixtures/operator-scenario.json" --root "$work/bench" >"$work/bench.out" &
bench_pid=$!
wait_for_bench "$work/bench.out"
export_bench_roots "$work/bench.out"

mkdir -p "$work/run" "$work/temp"
cd "$work/run"
dfuse current.dfu 3.1.0.1234 "$work"
printf 'MkII=current.dfu\nMkIIVER=3.1.0.1234\n' >update.ini

status=0
TEMP=$work/temp COMPUTERNAME=OPERATOR-PC timeout --kill-after=10 600 vardex --silent >"$outdir/vardex.out" 2>"$outdir/vardex.err" || status=$?
echo "$status" >"$outdir/status"
cp "$work/temp"/OPERATOR-PC_Vardex_*.log "$outdir/report.log"
(cd /usr/lib/vardex/nodeflash && timeout --kill-after=10 30 ./nodeflash -v) >"$outdir/head.txt"
timeout --kill-after=10 60 vardexctl list >"$outdir/versions-after.txt"
