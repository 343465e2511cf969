# shellcheck shell=bash
# Shared by tools/demo.sh and tools/benchmark-run.sh (source it; it only defines
# functions): the three-manikin bench of tools/demo-scenario.json, the main-board images
# and update.ini that are newer than its manikins, and the CAN-module files for the
# current-generation manikin's nodes. The file makers come from tools/bench-files.sh.

demo_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$demo_tools/bench-files.sh"
demo_bench_pid=

# Release programs without tests, built into BUILD_DIR and installed into PREFIX (emptied first).
demo_build_and_install() {  # BUILD_DIR PREFIX
  BUILD_DIR=$1 bash "$demo_tools/setup.sh" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  rm -rf "$2"
  cmake --install "$1" --prefix "$2" >/dev/null
}

# Starts the bench of the demo scenario (or of SCENARIO) with its root at ROOT and what it
# prints in OUT, waits until it is ready and exports the roots it names. Sets demo_bench_pid.
demo_start_bench() {  # PREFIX ROOT OUT [SCENARIO]
  # Bounded, so that a bench left behind by a killed script does not run for ever.
  timeout --kill-after=10 3600 "$1/bin/vardex-bench" "${4:-$demo_tools/demo-scenario.json}" --root "$2" >"$3" &
  demo_bench_pid=$!
  wait_for_bench "$3" || exit 1
  export_bench_roots "$3"
}

demo_stop_bench() {
  if [ -n "$demo_bench_pid" ]; then
    kill "$demo_bench_pid" 2>/dev/null || true
    wait "$demo_bench_pid" 2>/dev/null || true
    demo_bench_pid=
  fi
}

# In RUN_DIR the three main-board images and the update.ini that names them; in the
# installed CAN-module firmware folder of PREFIX the files for nodes 2 (newer) and 3 (same).
demo_write_firmware() {  # RUN_DIR PREFIX
  demo_write_firmware_into "$1" "$2/lib/vardex/nodeflash/cmd-busmate/canmod_fw"
}

# The same with the CAN-module firmware folder named (the Windows layout has its own).
demo_write_firmware_into() {  # RUN_DIR CANMOD_FW_FOLDER
  dfuse "$1/adult.dfu" 2.0.0.5 "$1"
  dfuse "$1/baby.dfu" 2.1.0.6 "$1"
  dfuse "$1/current.dfu" 3.1.0.1234 "$1"
  printf 'VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\nVAVER=2.0.0.5\nVBVER=2.1.0.6\nMkIIVER=3.1.0.1234\n' >"$1/update.ini"
  canmodule "$2/42_application.bin" 2.0.0
  canmodule "$2/43_application.bin" 2.3.1
}

# "port model version" per manikin, from vardexctl list.
demo_manikins() {  # PREFIX
  timeout --kill-after=10 60 "$1/bin/vardexctl" list 2>/dev/null | grep portPath |
    sed -E 's/.*"portPath":"([^"]*)".*"modelName":"([^"]*)".*"firmwareVersion":"([^"]*)".*/\1|\2|\3/'
}
