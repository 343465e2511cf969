#!/usr/bin/env bash
# Builds the setup package from the Windows install layout and the firmware it carries.
#
#   build-setup.sh INSTALL_DIR OUT.exe VERSION [FIRMWARE_DIR]
#
# FIRMWARE_DIR holds update.ini and the main-board DfuSe files it names, a folder canmod_fw
# with the CAN-module files and, where the PCs are to get it, a folder driver with the boot
# loader's driver package (one .inf file and the signed .cat it names, see docs/winusb.md),
# which the setup installs before it runs the update. Without FIRMWARE_DIR the package
# carries the bench's firmware of the demo (tools/demo-common.sh), for runs against the
# virtual bench, and no driver package.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
install_dir=${1:?usage: build-setup.sh INSTALL_DIR OUT.exe VERSION [FIRMWARE_DIR]}
out=${2:?}
version=${3:?}
firmware=${4:-}
driver_inf=
command -v makensis >/dev/null || { echo "build-setup: makensis not found; install the Debian package nsis" >&2; exit 69; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
cp -r "$install_dir" "$stage"
canmod=$stage/nodeflash/cmd-busmate/canmod_fw
if [ -n "$firmware" ]; then
  [ -f "$firmware/update.ini" ] || { echo "build-setup: $firmware has no update.ini" >&2; exit 66; }
  find "$firmware" -maxdepth 1 -type f -exec cp {} "$stage/" \;
  [ -d "$firmware/canmod_fw" ] && find "$firmware/canmod_fw" -maxdepth 1 -type f -exec cp {} "$canmod/" \;
  if [ -d "$firmware/driver" ]; then
    mapfile -t infs < <(find "$firmware/driver" -maxdepth 1 -type f -iname '*.inf')
    mapfile -t cats < <(find "$firmware/driver" -maxdepth 1 -type f -iname '*.cat')
    if [ "${#infs[@]}" -ne 1 ] || [ "${#cats[@]}" -lt 1 ]; then
      echo "build-setup: $firmware/driver must hold one .inf file and its signed .cat catalog" >&2
      exit 65
    fi
    mkdir -p "$stage/driver"
    find "$firmware/driver" -maxdepth 1 -type f -exec cp {} "$stage/driver/" \;
    driver_inf=${infs[0]##*/}
  fi
else
  source "$repo/tools/demo-common.sh"
  demo_write_firmware_into "$stage" "$canmod"
  rm -f "$stage/image.bin"
fi

# What is installed and, in reverse, what the uninstaller removes: exactly these.
nsis_path() { printf '%s' "${1//\//\\}"; }
(
  cd "$stage"
  find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort >"$work/folders"
  find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$work/files"
)
{
  while read -r folder; do printf 'CreateDirectory "$INSTDIR\\%s"\n' "$(nsis_path "$folder")"; done <"$work/folders"
  while read -r file; do printf 'File "/oname=$INSTDIR\\%s" "%s"\n' "$(nsis_path "$file")" "$stage/$file"; done <"$work/files"
} >"$work/install.nsh"
{
  while read -r file; do printf 'Delete "$INSTDIR\\%s"\n' "$(nsis_path "$file")"; done <"$work/files"
  LC_ALL=C sort -r "$work/folders" | while read -r folder; do printf 'RMDir "$INSTDIR\\%s"\n' "$(nsis_path "$folder")"; done
} >"$work/uninstall.nsh"

mkdir -p "$(dirname "$out")"
makensis -V2 -DVERSION="$version" -DLISTS="$work" ${driver_inf:+-DDRIVER_INF="$driver_inf"} -DOUTFILE="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")" \
  "$here/vardex-setup.nsi"
if [ -n "$driver_inf" ]; then
  echo "build-setup: $out (installs the boot loader's driver package $driver_inf)"
else
  echo "build-setup: $out (brings no driver package for the boot loader; the firmware folder has no driver/)"
fi
