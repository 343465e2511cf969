#!/usr/bin/env bash
# Runs a Windows program of the suite under wine against the virtual bench, as it would run
# on a PC with the bench's manikins plugged in.
#
#   tools/wine-bench.sh [options] SCENARIO.json -- PROGRAM.exe [ARGUMENTS...]
#
# The bench (the Linux program) serves its USB bus over loopback TCP. Each manikin's
# serial port is mapped to a COM port of the wine prefix (COM10 and up), and the registry
# gets what the USB serial driver and the COM Name Arbiter write on a PC: the SERIALCOMM
# value, the arbiter's owner of the port name and the device's location, which is the
# bench's USB port path. A manikin that leaves its serial port (into its boot loader) has
# them removed, and written again when it comes back. The program's exit code is this
# script's; 70 when the bench or the prefix could not be made ready, before the program ran.
#
# Options:
#   --bench PROGRAM   vardex-bench (default: build/bench/compose/vardex-bench, then PATH)
#   --prefix DIR      the wine prefix, made on first use (default: $VARDEX_WINEPREFIX or
#                     build-windows/wineprefix)
#   --root DIR        the bench's root (default: a fresh temporary folder, removed after)
#   --temp DIR        the Windows programs' TEMP (a Linux folder; default: a folder of this
#                     run, removed after it)
#   --env NAME=VALUE  also set in the program's environment (repeatable)
#   --show-ports      print "COMn <tty> <usb port>" for each mapped port before the run
set -Eeuo pipefail
# A step that fails ends the script: say which, so that no failure passes unnamed.
trap 'echo "wine-bench: line $LINENO failed with exit code $?: $BASH_COMMAND" >&2; exit 70' ERR

repo=$(cd "$(dirname "$0")/.." && pwd)
bench=
prefix=${VARDEX_WINEPREFIX:-$repo/build-windows/wineprefix}
root=
temp=
show_ports=0
extra_env=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --temp) temp=$2; shift 2 ;;
    --env) extra_env+=("$2"); shift 2 ;;
    --show-ports) show_ports=1; shift ;;
    --) shift; break ;;
    -*) echo "wine-bench: unknown option $1" >&2; exit 64 ;;
    *) scenario=$1; shift ;;
  esac
done
if [ -z "${scenario:-}" ] || [ $# -eq 0 ]; then
  sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 64
fi
[ -f "$scenario" ] || { echo "wine-bench: no scenario file $scenario" >&2; exit 66; }

if [ -z "$bench" ]; then
  bench=$repo/build/bench/compose/vardex-bench
  [ -x "$bench" ] || bench=$(command -v vardex-bench || true)
fi
[ -n "$bench" ] && [ -x "$bench" ] || {
  echo "wine-bench: vardex-bench not found; build it with: bash tools/setup.sh (or give --bench)" >&2
  exit 69
}

export WINEPREFIX=$prefix
source "$repo/tools/wine-prefix.sh"
export DISPLAY=${WINE_BENCH_DISPLAY:-}

work=$(mktemp -d)
bench_pid=
sync_pid=
cleanup() {
  set +e
  trap - ERR
  if [ -n "$restore_temp" ]; then
    for name in TEMP TMP; do
      value=previous_${name,,}
      if [ -n "${!value}" ]; then
        set_user_environment "$name" "${!value}"
      else
        timeout 60 "$wine" reg delete 'HKCU\Environment' /v "$name" /f >/dev/null 2>&1
      fi
    done
  fi
  [ -n "$sync_pid" ] && kill "$sync_pid" 2>/dev/null && wait "$sync_pid" 2>/dev/null
  [ -f "$work/applied.reg" ] && remove_all_ports
  [ -n "$bench_pid" ] && kill "$bench_pid" 2>/dev/null && wait "$bench_pid" 2>/dev/null
  rm -rf "$work"
  [ -n "$made_root" ] && rm -rf "$root"
}
made_root=
restore_temp=
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

ensure_wine_prefix

if [ -z "$root" ]; then
  root=$work/bench
  made_root=1
fi
timeout --kill-after=10 3600 "$bench" "$scenario" --root "$root" --usb-tcp >"$work/bench.out" &
bench_pid=$!
for _ in $(seq 100); do
  grep -qx ready "$work/bench.out" 2>/dev/null && break
  kill -0 "$bench_pid" 2>/dev/null || break
  sleep 0.1
done
grep -qx ready "$work/bench.out" || { echo "wine-bench: the bench did not start:" >&2; cat "$work/bench.out" >&2; exit 70; }
sysfs=$(sed -n 's/^VARDEX_SYSFS=//p' "$work/bench.out")
devdir=$(sed -n 's/^VARDEX_DEVDIR=//p' "$work/bench.out")
usb_bus=$(sed -n 's/^VARDEX_USB_BUS=//p' "$work/bench.out")

hex_upper() { tr '[:lower:]' '[:upper:]' <"$1"; }

# "<tty> <COM number> <instance> <usb port>" for every manikin port the bench shows now.
present_ports() {
  local entry name usb vendor product serial number
  for entry in "$sysfs"/class/tty/*; do
    [ -e "$entry/device" ] || continue
    name=${entry##*/}
    usb=$(cd -P "$entry/device/.." && pwd)
    [ -f "$usb/idVendor" ] || continue
    vendor=$(hex_upper "$usb/idVendor")
    product=$(hex_upper "$usb/idProduct")
    serial=${usb##*/}
    [ -f "$usb/serial" ] && serial=$(cat "$usb/serial")
    number=$((10 + ${name//[!0-9]/}))
    echo "$name $number USB\\VID_${vendor}&PID_${product}\\$serial ${usb##*/}"
  done
}

reg_text() { printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'; }

# The registry as the USB serial driver and the COM Name Arbiter leave it for these ports.
write_ports_reg() {  # PORTS_FILE OUT
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n'
    local index=0 name number instance port
    while read -r name number instance port; do
      printf '"\\\\Device\\\\USBSER%03d"="COM%d"\r\n' "$index" "$number"
      index=$((index + 1))
    done <"$1"
    printf '\r\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices]\r\n'
    while read -r name number instance port; do
      local interface=${instance//\\/#}
      printf '"COM%d"="%s"\r\n' "$number" "$(reg_text "\\??\\$interface#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")"
    done <"$1"
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    while read -r name number instance port; do
      printf '"COM%d"="%s"\r\n' "$number" "$(reg_text "$devdir/$name")"
    done <"$1"
    while read -r name number instance port; do
      printf '\r\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\%s]\r\n' "$instance"
      printf '"LocationInformation"="%s"\r\n' "$(reg_text "$port")"
    done <"$1"
  } >"$2"
}

# The values of ports that are gone, removed.
write_removal_reg() {  # GONE_FILE OUT
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    local index name number instance port
    # The SERIALCOMM values are numbered again from 0 by the next write; remove them all.
    for index in $(seq 0 63); do
      printf '[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"\\\\Device\\\\USBSER%03d"=-\r\n' "$index"
    done
    while read -r name number instance port; do
      printf '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices]\r\n"COM%d"=-\r\n' "$number"
      printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n"COM%d"=-\r\n' "$number"
      printf '[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\%s]\r\n' "$instance"
    done <"$1"
  } >"$2"
}

# wine's registry programs now and then fail once where the next try works: three tries.
wine_registry() {  # PROGRAM ARGUMENTS...
  local attempt
  for attempt in 1 2 3; do
    timeout 60 "$wine" "$@" 2>/dev/null && return 0
    sleep 0.5
  done
  echo "wine-bench: wine's $1 failed three times: $*" >&2
  return 1
}
apply_reg() { wine_registry regedit /S "$(winepath_of "$1")" >/dev/null; }
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

# Brings the prefix to the ports present now; returns at once when nothing changed.
sync_ports() {
  present_ports >"$work/present.new"
  if [ -f "$work/present" ] && cmp -s "$work/present" "$work/present.new"; then return 0; fi
  if [ -f "$work/present" ]; then
    # Only the ports that left go: one that stays is never away, not even for a moment (in a
    # parallel pass nodeflash works on one while others leave for their boot loaders).
    grep -vxF -f "$work/present.new" "$work/present" >"$work/gone" || true
    write_removal_reg "$work/gone" "$work/remove.reg"
    apply_reg "$work/remove.reg"
    while read -r name number instance port; do rm -f "$prefix/dosdevices/com$number"; done <"$work/gone"
  fi
  write_ports_reg "$work/present.new" "$work/applied.reg"
  apply_reg "$work/applied.reg"
  while read -r name number instance port; do
    [ "$(readlink "$prefix/dosdevices/com$number" 2>/dev/null)" = "$devdir/$name" ] ||
      ln -sfn "$devdir/$name" "$prefix/dosdevices/com$number"
  done <"$work/present.new"
  mv "$work/present.new" "$work/present"
}

remove_all_ports() {
  [ -f "$work/present" ] || return 0
  write_removal_reg "$work/present" "$work/remove.reg"
  apply_reg "$work/remove.reg"
  while read -r name number instance port; do rm -f "$prefix/dosdevices/com$number"; done <"$work/present"
}

sync_ports
if [ "$show_ports" = 1 ]; then
  while read -r name number instance port; do echo "COM$number $name $port"; done <"$work/present"
fi
(
  trap 'exit 0' TERM
  while sleep 0.2; do sync_ports; done
) &
sync_pid=$!

# The programs' TEMP comes from the prefix's user environment; what was there before comes
# back after the run, so the prefix serves other programs as it did.
[ -n "$temp" ] || temp=$work/temp
mkdir -p "$temp"
# Empty when the prefix has no such value (reg query then fails: tried once, not three times).
user_environment_value() {  # NAME
  { timeout 60 "$wine" reg query 'HKCU\Environment' /v "$1" 2>/dev/null || true; } | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
set_user_environment() {  # NAME VALUE
  wine_registry reg add 'HKCU\Environment' /v "$1" /t REG_SZ /d "$2" /f >/dev/null
}
previous_temp=$(user_environment_value TEMP)
previous_tmp=$(user_environment_value TMP)
restore_temp=1
set_user_environment TEMP "$(winepath_of "$(cd "$temp" && pwd)")"
set_user_environment TMP "$(winepath_of "$(cd "$temp" && pwd)")"

status=0
env VARDEX_USB_BUS="$usb_bus" "${extra_env[@]}" "$wine" "$@" || status=$?
exit "$status"
