#!/usr/bin/env bash
# End-to-end runs of the Windows programs under wine against the virtual bench, from the
# Windows install layout (Vardex.exe with update.ini beside it, nodeflash\, canmod_fw\).
#
#   wine-e2e.sh CASE        CASE: legacy can-update check-occupied info no-manikin interrupted
#                                 nodeflash-info cmd-busmate setup legacy-windows can-update-windows
#                                 interactive rescue rescue-info long-folder no-driver dfu-write-port
#                                 setup-refusals setup-desktop parallel
#
# Environment: VARDEX_WINDOWS_BUILD (the Windows build folder), VARDEX_BENCH (the Linux
# vardex-bench), VARDEX_WINEPREFIX (the wine prefix the runs share).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
case=${1:?usage: wine-e2e.sh CASE}
windows_build=${VARDEX_WINDOWS_BUILD:?set VARDEX_WINDOWS_BUILD to the Windows build folder}
bench=${VARDEX_BENCH:?set VARDEX_BENCH to the vardex-bench program}
source "$repo/tools/demo-common.sh"

work=$(mktemp -d)
# VARDEX_E2E_KEEP=1 leaves the run's folder (install, TEMP, output) for a look.
if [ "${VARDEX_E2E_KEEP:-0}" = 1 ]; then echo "wine-e2e: the run's folder is $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
# A folder with a space and a character outside ASCII, as a PC's may be.
app="$work/Program Files/Vardéx"
cmake --install "$windows_build" --prefix "$app" >/dev/null
# TEMP too: the reports and nodeflash's output are made there.
temp="$work/Temp Vardéx"
mkdir -p "$temp"

# update.ini and the main-board images beside Vardex.exe; the CAN-module files below it.
write_firmware() { demo_write_firmware_into "$app" "$app/nodeflash/cmd-busmate/canmod_fw"; }

# The registry of a PC with the manikins' serial devices in one of their shapes (whole CDC
# devices, or composite ones whose interface 0 owns the port) and the boot loader's driver
# package installed; the cases that write a main board take turns at the shapes. The manikin
# of current.json has no USB serial number, so its device is keyed by its hub's
# ParentIdPrefix and port number, as Windows keys such a device.
usb_shape=whole
boot_loader_driver=installed

# Runs PROGRAM (relative to the install) on the bench of SCENARIO; its exit code in `status`,
# its standard output in $work/out.
run() {  # SCENARIO [wine-bench options] -- PROGRAM ARGUMENTS...
  local scenario=$here/$1.json attempt
  shift
  for attempt in 1 2; do
    set +e
    (cd "$app" && timeout --kill-after=10 600 bash "$repo/tools/wine-bench.sh" --bench "$bench" --temp "$temp" \
      --usb-shape "$usb_shape" --boot-loader-driver "$boot_loader_driver" "$scenario" "$@") >"$work/out" 2>"$work/err"
    status=$?
    # Shown after the run: wine's services of a fresh prefix keep a pipe open long after it.
    cat "$work/err" >&2
    set -e
    # The harness itself failed before the program ran (it says so): that is wine's, not the
    # program's; one more try.
    [ "$attempt" = 1 ] && [ "$status" -eq 70 ] && grep -q '^wine-bench: ' "$work/err" || break
    echo "wine-e2e: the bench or the wine prefix was not made ready; once more" >&2
  done
}

fail() {
  echo "FAIL ($case): $*" >&2
  echo "--- standard output:" >&2
  cat "$work/out" >&2
  local report
  for report in "$temp"/*_Vardex_*.log; do
    [ -f "$report" ] || continue
    echo "--- report ${report##*/}:" >&2
    tr -d '\r' <"$report" >&2
  done
  exit 1
}

# The live processes (no zombies, whose reaper may be gone in a container) matching PATTERN
# that work in FOLDER or below it: this run's own, whatever else runs on the machine.
processes_below() {  # FOLDER PATTERN
  local pid
  for pid in $(pgrep -r R,S,D,T -f "$2"); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in "$1" | "$1"/*) echo "$pid" ;; esac
  done
}

# Vardex.exe with its windows: on a desktop of its own with wine's null display driver, where
# windows are made and nobody sees them (without one, wine can make none and the run goes
# on headless). wine's explorer does not hand the exit code on; the report carries it.
invisible_desktop=(explorer /desktop=vardex-e2e,1024x768,null)
vardex_on_invisible_desktop=("${invisible_desktop[@]}" "Z:${app//\//\\}\\Vardex.exe")

# A desktop run on SCENARIO clicked through by an operator played by vardex-click-through.exe
# on such a desktop (SCRIPT: what the operator does, see the program): it shows its windows,
# every step is seen, Vardex.exe ends 0 and leaves the REPORT.
clicked_through_run() {  # SCENARIO SCRIPT REPORT [VARDEX_ARGUMENT...]
  local clicker=$windows_build/vardex/win32/vardex-click-through.exe
  [ -f "$clicker" ] || fail "$clicker is missing; build the target vardex-click-through"
  write_firmware
  run "$1" -- "${invisible_desktop[@]}" "Z:${clicker//\//\\}" "$2" "Z:${work//\//\\}\\exit-code" \
    "Z:${app//\//\\}\\Vardex.exe" "${@:4}"
  expect_windows
  ! grep -q "click-through: FAILED" "$work/err" || fail "the operator's run was not clicked through"
  [ -f "$work/exit-code" ] || fail "the click-through left no exit code of Vardex.exe"
  [ "$(tr -d '\r' <"$work/exit-code")" = 0 ] || fail "Vardex.exe ended with $(cat "$work/exit-code"), expected 0"
  expect_report "$3"
}

# The run showed its windows instead of going on headless.
expect_windows() {
  ! grep -q "no window can be shown" "$work/err" || fail "Vardex.exe made no window on the desktop of its own"
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"; }

# nodeflash's build line (compiler, commit, time) is the build's own.
without_build_line() { sed 's/Built using [^"]* from sha1 [0-9a-f]* at [0-9: -]*UTC/Built using <build>/' "$1"; }

# The run's reports in the order they were written, each byte for byte but for nodeflash's
# build line.
expect_report() {  # EXPECTED_FILE...
  local reports
  mapfile -t reports < <(ls -tr "$temp"/*_Vardex_*.log 2>/dev/null)
  [ "${#reports[@]}" -eq $# ] || fail "expected $# report(s) in TEMP, found: ${reports[*]}"
  local index=0 expected
  for expected in "$@"; do
    compare_report "$expected" "${reports[$index]}"
    index=$((index + 1))
  done
}

compare_report() {  # EXPECTED_FILE REPORT
  without_build_line "$2" >"$work/report"
  cmp "$here/expected/$1" "$work/report" || {
    diff <(tr -d '\r' <"$here/expected/$1") <(tr -d '\r' <"$work/report") >&2 || true
    fail "the report differs from expected/$1"
  }
}

expect_output() {  # EXPECTED_FILE
  without_build_line "$work/out" >"$work/out.compared"
  mv "$work/out.compared" "$work/out"
  cmp "$here/expected/$1" "$work/out" || {
    diff "$here/expected/$1" "$work/out" >&2 || true
    fail "standard output differs from expected/$1"
  }
}

# Vardex.exe on SCENARIO with the firmware beside it: its exit code and its one report.
vardex_run() {  # SCENARIO STATUS REPORT VARDEX_ARGUMENT...
  write_firmware
  run "$1" -- ./Vardex.exe "${@:4}"
  expect_status "$2"
  expect_report "$3"
}

# The setup package of the Windows build.
setup_package() {
  local setups=("$windows_build"/vardex-setup-*.exe)
  [ -f "${setups[0]}" ] || fail "no setup package in $windows_build; build it with: bash tools/build-windows.sh --installer"
  setup=${setups[0]}
  cmake --install "$windows_build" --prefix "$work/app-layout" >/dev/null
}

case "$case" in
  legacy)
    # --verify reads the written image back from the boot loader's flash.
    vardex_run legacy 0 legacy-silent-verify.report --silent --verify
    # Its lines on standard output end in "\n" alone, as on every system.
    grep -q '^Number of values: 2$' "$work/out" || fail "no line \"Number of values: 2\" on standard output"
    ! grep -q $'\r' "$work/out" || fail "standard output has CR LF line ends"
    ;;
  can-update)
    usb_shape=composite
    vardex_run current 0 can-update-silent.report --silent
    ;;
  legacy-windows)
    # The silent run shows the upgrade window, which closes by itself when done.
    usb_shape=composite
    write_firmware
    run legacy -- "${vardex_on_invisible_desktop[@]}" --silent --verify
    expect_windows
    expect_report legacy-silent-verify.report
    ;;
  can-update-windows)
    # The CAN-module wait window stands while the CAN-module updater runs; the boot loader's
    # driver is known here from an earlier boot loader bound to WinUSB.
    boot_loader_driver=bound
    write_firmware
    run current -- "${vardex_on_invisible_desktop[@]}" --silent
    expect_windows
    expect_report can-update-silent.report
    ;;
  interactive)
    # A desktop run as the operator makes it: the selection, Update, the CAN-module wait, the
    # upgrade to its success text, Close.
    usb_shape=composite
    clicked_through_run current update interactive-update.report
    ;;
  rescue)
    # A manikin stuck in its boot loader, rescued at the desktop: the programming-mode
    # message, the type choice (current generation), the upgrade, Close.
    clicked_through_run rescue rescue-current rescue-current.report
    ;;
  rescue-info)
    # An information run at the desktop meets a manikin in its boot loader: the same windows
    # and rescue as a plain run, as for every mode but silent.
    clicked_through_run rescue rescue-current rescue-info.report --info
    ;;
  no-driver)
    # A new PC, where nothing would drive the boot loader: the manikin is not switched, it
    # stays on its port, and the run fails saying what to install.
    boot_loader_driver=none
    vardex_run legacy 2 no-driver-silent.report --silent
    grep -q "was not switched into its boot loader: this PC has no driver for the manikin's boot loader (USB 0483:DF11)" \
      "$work/err" || fail "the run did not say that the boot loader has no driver"
    grep -q 'pnputil /add-driver' "$work/err" || fail "the run did not say what to install"
    ;;
  dfu-write-port)
    # The rescue command as a run prints it on Windows: the boot loader taken by the name
    # Windows gives its hub port; the bench's port path is no name there.
    write_firmware
    run rescue -- ./vardexctl.exe dfu-write current.dfu --port 1-1 --wait 1
    expect_status 1
    run rescue -- ./vardexctl.exe dfu-write current.dfu --port 'Port_#0001.Hub_#0001' --wait 10
    expect_status 0
    grep -q 'Leaving upgrade mode 100%' "$work/out" || fail "the boot loader did not return to its application"
    ;;
  parallel)
    # The bench's set of eight (legacy and current generation in turn, a CAN node out of date
    # in each current one) as a parallel pass: every boot loader of the set on the TCP bus at
    # once. The report is the one the sequential pass writes for the set (expected/ holds that
    # run's, its commands and all), but for the switch.
    vardex_run ../../../bench/scenarios/fleet-8 0 fleet-parallel.report --silent --parallel
    for serial in A000000001 1812119002 B000000003 1812119004 A000000005 1812119006 B000000007 1812119008; do
      grep -qE '^\\\\\.\\COM[0-9]+ +'"$serial"' +Upgrade success'$'\r''?$' "$work/out" ||
        fail "the closing table has no success of $serial"
    done
    ;;
  check-occupied)
    # wine gives no serial device exclusively (another program holding the port cannot be
    # simulated there; the unit tests cover how a refused open is read): the manikin is free.
    vardex_run legacy 9 check-occupied.report --checkManikinsOccupied
    ;;
  info)
    vardex_run current 5 info-silent.report --info --silent
    ;;
  no-manikin)
    vardex_run none 1 no-manikin-silent.report --silent
    ;;
  interrupted)
    # Asked to end while nodeflash runs, as a caller asks a program of the suite (Vardex.exe
    # has no console, so no Ctrl-C reaches it): nodeflash is asked to end in turn, the report
    # is written with what is known and the run ends "Upgrade cancelled"; nothing of it runs on.
    write_firmware
    (run current -- ./Vardex.exe --silent && echo "$status" >"$work/status") &
    runner=$!
    for _ in $(seq 600); do [ -n "$(processes_below "$app" 'nodeflash\.exe -p')" ] && break; sleep 0.1; done
    [ -n "$(processes_below "$app" 'nodeflash\.exe -p')" ] || fail "nodeflash.exe never started"
    asker=$windows_build/platform/tests/windows/platform_windows_test_child.exe
    [ -f "$asker" ] || fail "$asker is missing; build the target platform_windows_test_child"
    bash "$repo/tools/wine-run.sh" "$asker" ask-to-end Vardex.exe >&2 || fail "no Vardex.exe could be asked to end"
    wait "$runner"
    status=$(cat "$work/status")
    expect_status 3
    reports=("$temp"/*_Vardex_*.log)
    tr -d '\r' <"${reports[0]}" | tail -5 >"$work/result"
    printf '  "Application_Result": {\n    "Value": 3,\n    "Description": "Upgrade cancelled"\n  }\n}\n' | cmp - "$work/result" ||
      fail "the report does not end with the cancelled result"
    [ -z "$(processes_below "$app" 'nodeflash\.exe|cmd-busmate\.exe')" ] || fail "a CAN tool still runs after the run ended"
    ;;
  nodeflash-info)
    write_firmware
    run current -- ./nodeflash/nodeflash.exe -i -p 10
    expect_status 0
    expect_output nodeflash-info.out
    ;;
  setup)
    # The setup package into a fresh prefix with a manikin attached, into a folder below
    # Program Files with a blank and a letter outside ASCII, given as a calling program gives
    # it, quoted: it installs, checks that no manikin is occupied, updates it and leaves
    # Vardex's exit code; the Start-menu entry is the machine's; the uninstaller then leaves
    # nothing of ours behind.
    setup_package
    export VARDEX_WINEPREFIX=$work/prefix
    run legacy -- "$setup" /S '"/D=C:\Program Files\Vardéx Setup"'
    expect_status 0
    expect_report check-occupied-silent.report setup-silent.report
    installed="$work/prefix/drive_c/Program Files/Vardéx Setup"
    [ -f "$installed/Vardex.exe" ] || fail "Vardex.exe is not in C:\\Program Files\\Vardéx Setup"
    start_menu="$work/prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vardex"
    [ -f "$start_menu/Vardex.lnk" ] || fail "the Start-menu entry is not in the all-users Start menu"
    run none -- 'C:\Program Files\Vardéx Setup\uninstall.exe' /S
    expect_status 0
    # The uninstaller goes on from a copy of itself after its own start has ended.
    for _ in $(seq 300); do [ -e "$installed" ] || break; sleep 0.2; done
    [ ! -e "$installed" ] || fail "the uninstaller left: $(cd "$installed/.." && find "${installed##*/}")"
    [ ! -e "$start_menu" ] || fail "the uninstaller left the Start-menu folder"
    ;;
  setup-desktop)
    # A silent setup on a PC with a desktop, a manikin waiting in its boot loader: it asks
    # nothing (no programming-mode message, no type choice) and ends by itself, the manikin
    # left for a supervised upgrade.
    setup_package
    export VARDEX_WINEPREFIX=$work/prefix
    run rescue -- "${invisible_desktop[@]}" "Z:${setup//\//\\}" /S
    expect_report setup-desktop-check.report setup-desktop-silent.report
    ;;
  setup-refusals)
    # The setup's own failures end with its own exit codes, and Vardex never runs: a folder
    # that users other than administrators may be able to write (a new folder below C:\); a
    # folder given with a parent (..) that NSIS would trade silently for the default; files
    # that cannot be written; a driver package that cannot be installed (wine has no pnputil).
    setup_package
    export VARDEX_WINEPREFIX=$work/prefix
    run legacy -- "$setup" /S '/D=C:\Vardex'
    expect_status 10
    [ ! -e "$work/prefix/drive_c/Vardex" ] || fail "the refused folder was made"
    run legacy -- "$setup" /S '/D=C:\Program Files\..\Vardex'
    expect_status 10
    [ ! -e "$work/prefix/drive_c/Program Files/Vardex" ] || fail "a folder was installed for the refused one"
    mkdir -p "$work/prefix/drive_c/Program Files/Vardex/Vardex.exe"
    run legacy -- "$setup" /S
    expect_status 11
    rm -rf "$work/prefix/drive_c/Program Files/Vardex"
    firmware=$work/firmware
    mkdir -p "$firmware/canmod_fw"
    demo_write_firmware_into "$firmware" "$firmware/canmod_fw"
    rm -f "$firmware/image.bin"
    mkdir -p "$firmware/driver"
    printf '[Version]\r\nSignature = "$Windows NT$"\r\nCatalogFile = manikin-dfu-winusb.cat\r\n' >"$firmware/driver/manikin-dfu-winusb.inf"
    printf 'catalog\r\n' >"$firmware/driver/manikin-dfu-winusb.cat"
    bash "$repo/packaging/windows/installer/build-setup.sh" "$work/app-layout" "$work/with-driver/setup.exe" 1.0.0 "$firmware" >/dev/null
    run legacy -- "$work/with-driver/setup.exe" /S
    expect_status 13
    expect_report
    ;;
  long-folder)
    # An install folder longer than Windows can enter as a working folder: the program starts
    # elsewhere (wine: C:\windows), and what it says names the folder's length as the cause.
    app=$work
    for level in 1 2 3 4 5; do app="$app/Vardex installation, level $level of a deep folder tree"; done
    cmake --install "$windows_build" --prefix "$app" >/dev/null
    write_firmware
    run legacy -- ./Vardex.exe --silent
    expect_status 2
    grep -q "could not be the working folder: its path is [0-9]* characters long, more than the 258 Windows allows" \
      "$work/err" || fail "the run did not name the install folder's length as the cause"
    ;;
  cmd-busmate)
    run current -- ./nodeflash/cmd-busmate/bin/cmd-busmate.exe --port=10 --getversion --node=2 --loadmodule=2
    expect_status 0
    expect_output cmd-busmate-version.out
    # An empty firmware file named by its whole path, below the install's folder Vardéx:
    # refused before anything is sent.
    : >"$app/nodeflash/cmd-busmate/canmod_fw/empty.bin"
    empty="Z:${app//\//\\}\\nodeflash\\cmd-busmate\\canmod_fw\\empty.bin"
    run current -- ./nodeflash/cmd-busmate/bin/cmd-busmate.exe --port=10 "--update=$empty" --node=2 --loadmodule=2
    expect_status 2
    grep -qF "the firmware file $empty is empty; nothing was sent" "$work/err" ||
      fail "an empty firmware file below Vardéx was not refused"
    ;;
  *)
    echo "wine-e2e: unknown case $case" >&2
    exit 64
    ;;
esac
echo "ok ($case)"
