#!/usr/bin/env bash
# Runs a Windows program of the suite under wine against the virtual bench, as it would run
# on a PC with the bench's manikins plugged in.
#
#   tools/wine-bench.sh [options] SCENARIO.json -- PROGRAM.exe [ARGUMENTS...]
#
# The bench (the Linux program) serves its USB bus over loopback TCP. Each manikin's
# serial port is mapped to a COM port of the wine prefix (COM10 and up), and the registry
# gets what the PnP manager, the USB serial driver and the COM Name Arbiter write on a PC
# and nothing else: the device's keys with its location text (Port_#000N.Hub_#0001 for the
# bench's port 1-N, the name the bench's TCP bus gives the boot loader on that port), the
# arbiter's owner of the port name and the SERIALCOMM value. A manikin that leaves its
# serial port (into its boot loader) has its SERIALCOMM value removed, and written again
# when it comes back; the rest stays, as on a PC. The program's exit code is this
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
#   --show-ports      print "COMn <tty> <location>" for each mapped port before the run
#   --usb-shape SHAPE whole (default; the port is the USB device's) or composite (the port is
#                     its interface 0 child's, USB\VID_...&MI_00\<ParentIdPrefix>&0000); a
#                     device without a serial number is keyed by its hub's ParentIdPrefix
#                     and its port number either way
#   --boot-loader-driver installed|bound|none
#                     what the PC has for the boot loader (USB 0483:DF11): its driver package
#                     in the driver store (default), that and an earlier instance bound to
#                     WinUSB, or nothing (a new PC)
set -Eeuo pipefail
# A step that fails ends the script: say which, so that no failure passes unnamed.
trap 'echo "wine-bench: line $LINENO failed with exit code $?: $BASH_COMMAND" >&2; exit 70' ERR

repo=$(cd "$(dirname "$0")/.." && pwd)
bench=
prefix=${VARDEX_WINEPREFIX:-$repo/build-windows/wineprefix}
root=
temp=
show_ports=0
usb_shape=${VARDEX_WINE_USB_SHAPE:-whole}
boot_loader_driver=installed
extra_env=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bench) bench=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --temp) temp=$2; shift 2 ;;
    --env) extra_env+=("$2"); shift 2 ;;
    --show-ports) show_ports=1; shift ;;
    --usb-shape) usb_shape=$2; shift 2 ;;
    --boot-loader-driver) boot_loader_driver=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "wine-bench: unknown option $1" >&2; exit 64 ;;
    *) scenario=$1; shift ;;
  esac
done
if [ -z "${scenario:-}" ] || [ $# -eq 0 ]; then
  sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 64
fi
case "$usb_shape" in whole | composite) ;; *) echo "wine-bench: --usb-shape is whole or composite" >&2; exit 64 ;; esac
case "$boot_loader_driver" in installed | bound | none) ;; *)
  echo "wine-bench: --boot-loader-driver is installed, bound or none" >&2
  exit 64
  ;;
esac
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
  [ -f "$work/written" ] && remove_all_ports
  if [ -n "$driver_written" ]; then
    reg_file "$work/driver.reg" write_driver_removal_reg
    apply_reg "$work/driver.reg"
  fi
  [ -n "$bench_pid" ] && kill "$bench_pid" 2>/dev/null && wait "$bench_pid" 2>/dev/null
  rm -rf "$work"
  [ -n "$made_root" ] && rm -rf "$root"
}
made_root=
restore_temp=
driver_written=
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

ensure_wine_prefix

if [ -z "$root" ]; then
  root=$work/bench
  made_root=1
fi
timeout --kill-after=10 3600 "$bench" "$scenario" --root "$root" --usb-tcp --windows-names >"$work/bench.out" &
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

# "<tty> <COM number> <vendor> <product> <serial or -> <bench port>" for every manikin port
# the bench shows now.
present_ports() {
  local entry name usb serial
  for entry in "$sysfs"/class/tty/*; do
    [ -e "$entry/device" ] || continue
    name=${entry##*/}
    usb=$(cd -P "$entry/device/.." && pwd)
    [ -f "$usb/idVendor" ] || continue
    serial=-
    [ -f "$usb/serial" ] && serial=$(tr -c 'A-Za-z0-9_\n' _ <"$usb/serial")
    echo "$name $((10 + ${name//[!0-9]/})) $(hex_upper "$usb/idVendor") $(hex_upper "$usb/idProduct") ${serial:--} ${usb##*/}"
  done
}

reg_text() { printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'; }
# REG_MULTI_SZ: the texts, each ended, then one more end. wine's regedit reads the hex(7)
# data of a file in ANSI as ANSI text and makes it UTF-16 itself.
reg_multi() {
  printf 'hex(7):'
  { printf '%s\0' "$@"; printf '\0'; } | od -An -tx1 -v | tr -s ' \n' ',' |
    sed 's/^,//; s/,$//'
}
# A hub port number's ParentIdPrefix-style text, the same for the same seed at every run.
prefix_hash() { printf '%s' "$1" | cksum | { read -r sum _; printf '%x' "$sum"; }; }

# The bench port 1-N is port N of the PC's first hub, whose ParentIdPrefix names its devices
# that have no serial number.
readonly hub_prefix='5&1b2c3d4e&0'
readonly ports_class='{4d36e978-e325-11ce-bfc1-08002be10318}' usb_class='{36fc9e60-c465-11cf-8056-444553540000}'
readonly serial_interface='{86e0d1e0-8089-11d0-9ce4-08003e301f73}'

# Sets, for one port line: device (the USB device node's instance id), function (the
# instance that owns the port: the device itself, or its &MI_00 child), location.
port_identity() {  # LINE...
  local vendor=$3 product=$4 serial=$5 bench_port=$6 hub_port
  hub_port=${bench_port##*-}
  location=$(printf 'Port_#%04d.Hub_#0001' "$hub_port")
  local id=$serial
  [ "$serial" = - ] && id="$hub_prefix&$hub_port"
  device="USB\\VID_${vendor}&PID_${product}\\$id"
  composite_prefix="7&$(prefix_hash "$device")&0"
  if [ "$usb_shape" = composite ]; then
    function="USB\\VID_${vendor}&PID_${product}&MI_00\\$composite_prefix&0000"
  else
    function=$device
  fi
}

reg_key() { printf '\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n' "$1"; }
reg_sz() { printf '"%s"="%s"\r\n' "$(reg_text "$1")" "$(reg_text "$2")"; }

# What the PnP manager, the USB serial driver and the COM Name Arbiter of a PC write for a
# manikin's port as it comes up; the wine prefix's own port mapping besides.
write_port_reg() {  # LINE...
  local name=$1 number=$2 vendor=$3 product=$4 device function location enum='System\CurrentControlSet\Enum'
  port_identity "$@"
  local port_key=$enum\\$function owner
  if [ "$usb_shape" = composite ]; then
    # The whole device is the composite driver's; its child on interface 0 is the port.
    reg_key "$enum\\$device"
    reg_sz LocationInformation "$location"
    reg_sz ParentIdPrefix "$composite_prefix"
    reg_sz Service usbccgp
    reg_sz Class USB
    reg_sz ClassGUID "$usb_class"
    printf '"HardwareID"=%s\r\n' "$(reg_multi "USB\\VID_${vendor}&PID_${product}&REV_0100" "USB\\VID_${vendor}&PID_${product}")"
    printf '"CompatibleIDs"=%s\r\n' "$(reg_multi 'USB\DevClass_00&SubClass_00&Prot_00' 'USB\DevClass_00&SubClass_00' 'USB\DevClass_00' 'USB\COMPOSITE')"
    reg_sz DeviceDesc '@usb.inf,%usb\composite.devicedesc%;USB Composite Device'
    # An interface function's location is the interface's, not the hub port's.
    reg_key "$port_key"
    reg_sz LocationInformation "0000.0014.0000.001.000.000.000.000.000"
    printf '"HardwareID"=%s\r\n' "$(reg_multi "USB\\VID_${vendor}&PID_${product}&REV_0100&MI_00" "USB\\VID_${vendor}&PID_${product}&MI_00")"
    printf '"CompatibleIDs"=%s\r\n' "$(reg_multi 'USB\Class_02&SubClass_02&Prot_01' 'USB\Class_02&SubClass_02' 'USB\Class_02')"
    # The arbiter names the port's owner by its instance id...
    owner=$function
  else
    reg_key "$port_key"
    reg_sz LocationInformation "$location"
    printf '"HardwareID"=%s\r\n' "$(reg_multi "USB\\VID_${vendor}&PID_${product}&REV_0100" "USB\\VID_${vendor}&PID_${product}")"
    printf '"CompatibleIDs"=%s\r\n' "$(reg_multi 'USB\Class_02&SubClass_02&Prot_01' 'USB\Class_02&SubClass_02' 'USB\Class_02')"
    # ... or by the port's interface path, as the USB serial driver registered it.
    owner=$(printf '\\\\?\\%s#%s' "${function//\\/#}" "$serial_interface" | tr '[:upper:]' '[:lower:]')
  fi
  reg_sz Service usbser
  reg_sz Class Ports
  reg_sz ClassGUID "$ports_class"
  reg_sz DeviceDesc '@usbser.inf,%usbser.devicedesc%;USB Serial Device'
  reg_sz FriendlyName "USB Serial Device (COM$number)"
  reg_key "$port_key\\Device Parameters"
  reg_sz PortName "COM$number"
  reg_key 'System\CurrentControlSet\Control\COM Name Arbiter\Devices'
  reg_sz "COM$number" "$owner"
  reg_key 'HARDWARE\DEVICEMAP\SERIALCOMM'
  reg_sz "\\Device\\USBSER$(printf '%03d' $((number - 10)))" "COM$number"
  reg_key 'Software\Wine\Ports'
  reg_sz "COM$number" "$devdir/$name"
}

# A port that left: gone from SERIALCOMM (volatile on a PC) and from wine's mapping; the
# arbiter's value and the device's keys stay, as a PC keeps them for a device that is away.
write_port_gone_reg() {  # LINE...
  printf '\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"\\\\Device\\\\USBSER%03d"=-\r\n' $(($2 - 10))
  printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n"COM%d"=-\r\n' "$2"
}

# Everything of the port, when the run ends: the prefix serves other runs as it did.
write_port_forgotten_reg() {  # LINE...
  local device function location
  port_identity "$@"
  write_port_gone_reg "$@"
  printf '\r\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices]\r\n"COM%d"=-\r\n' "$2"
  printf '\r\n[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\%s]\r\n' "$function" "$device"
}

reg_file() {  # OUT COMMAND...  (COMMAND's lines after regedit's header)
  local out=$1
  shift
  { printf 'Windows Registry Editor Version 5.00\r\n'; "$@"; } >"$out"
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

each_line() {  # FILE FUNCTION: FUNCTION with each line's fields
  local line
  while read -r line; do
    # shellcheck disable=SC2086
    "$2" $line
  done <"$1"
}

# Brings the prefix to the ports present now, changing only what changed: a port that came
# (or changed) is written before one that left is taken away, and a port present before and
# after is never touched, so no present port is ever missing.
sync_ports() {
  present_ports >"$work/present.new"
  touch "$work/present"
  cmp -s "$work/present" "$work/present.new" && return 0
  grep -vxF -f "$work/present" "$work/present.new" >"$work/came" || true
  grep -vxF -f "$work/present.new" "$work/present" >"$work/left" || true
  # A COM number that stays (its line changed) is not taken away after being written anew.
  awk 'NR == FNR { kept[$2] = 1; next } !($2 in kept)' "$work/present.new" "$work/left" >"$work/gone"
  if [ -s "$work/came" ]; then
    # Once (even partly) written, the cleanup owes them their removal.
    cat "$work/came" >>"$work/written"
    reg_file "$work/came.reg" each_line "$work/came" write_port_reg
    apply_reg "$work/came.reg"
    while read -r name number _; do ln -sfn "$devdir/$name" "$prefix/dosdevices/com$number"; done <"$work/came"
  fi
  if [ -s "$work/gone" ]; then
    while read -r name number _; do rm -f "$prefix/dosdevices/com$number"; done <"$work/gone"
    reg_file "$work/gone.reg" each_line "$work/gone" write_port_gone_reg
    apply_reg "$work/gone.reg"
  fi
  mv "$work/present.new" "$work/present"
}

# What pnputil /add-driver leaves in the driver database for the boot loader's package, and
# for "bound" the key of a boot loader that was plugged in before and bound to WinUSB.
readonly dfu_inf=oem42.inf dfu_package='vardex_dfu.inf_amd64_5c1e0a9f3d2b7e61'
write_driver_reg() {
  local database='System\DriverDatabase'
  reg_key "$database\\DeviceIds\\USB\\VID_0483&PID_DF11"
  printf '"%s"=hex:01,ff,00,00\r\n' "$dfu_inf"
  reg_key "$database\\DriverInfFiles\\$dfu_inf"
  printf '@=%s\r\n' "$(reg_multi "$dfu_package")"
  reg_sz Active "$dfu_package"
  reg_key "$database\\DriverPackages\\$dfu_package"
  printf '@="%s"\r\n' "$dfu_inf"
  reg_sz Provider Vardex
  [ "$boot_loader_driver" = bound ] || return 0
  reg_key 'System\CurrentControlSet\Enum\USB\VID_0483&PID_DF11\FFFFFFFEFFFF'
  reg_sz LocationInformation 'Port_#0003.Hub_#0001'
  reg_sz Service WinUSB
  reg_sz ClassGUID '{88bae032-5a81-49f0-bc3d-a4ff138216d6}'
  reg_sz Class USBDevice
  reg_sz DeviceDesc 'STM Device in DFU Mode'
  printf '"HardwareID"=%s\r\n' "$(reg_multi 'USB\VID_0483&PID_DF11&REV_2200' 'USB\VID_0483&PID_DF11')"
}
write_driver_removal_reg() {
  printf '\r\n[-HKEY_LOCAL_MACHINE\\System\\DriverDatabase\\DeviceIds\\USB\\VID_0483&PID_DF11]\r\n'
  printf '\r\n[-HKEY_LOCAL_MACHINE\\System\\DriverDatabase\\DriverInfFiles\\%s]\r\n' "$dfu_inf"
  printf '\r\n[-HKEY_LOCAL_MACHINE\\System\\DriverDatabase\\DriverPackages\\%s]\r\n' "$dfu_package"
  printf '\r\n[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\USB\\VID_0483&PID_DF11]\r\n'
}

remove_all_ports() {
  [ -s "$work/written" ] || return 0
  sort -u "$work/written" >"$work/forget"
  while read -r name number _; do rm -f "$prefix/dosdevices/com$number"; done <"$work/forget"
  reg_file "$work/forget.reg" each_line "$work/forget" write_port_forgotten_reg
  apply_reg "$work/forget.reg"
}

# What an earlier run left of the driver goes first: a new PC has none.
driver_reg() { write_driver_removal_reg; [ "$boot_loader_driver" = none ] || write_driver_reg; }
reg_file "$work/driver.reg" driver_reg
apply_reg "$work/driver.reg"
driver_written=1
sync_ports
if [ "$show_ports" = 1 ]; then
  while read -r name number vendor product serial port; do
    port_identity "$name" "$number" "$vendor" "$product" "$serial" "$port"
    echo "COM$number $name $location"
  done <"$work/present"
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
