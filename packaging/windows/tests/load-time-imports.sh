#!/usr/bin/env bash
# The installed programs import at load time only KnownDLLs, which Windows takes from
# System32 whatever lies beside the program (and COMCTL32.dll, which Vardex.exe's manifest
# takes from the side-by-side store); WINUSB.DLL and SETUPAPI.dll are delay-loaded, after
# the search has been restricted to System32. A library beside the program that the loader
# would look for there is a library another user can plant.
#
#   load-time-imports.sh INSTALL_DIR OBJDUMP
set -euo pipefail
install=${1:?usage: load-time-imports.sh INSTALL_DIR OBJDUMP}
objdump=${2:?}
# KnownDLLs of every supported Windows; SETUPAPI.dll is not one on all of them.
known=" advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll psapi.dll"
known+=" rpcrt4.dll sechost.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll "
failed=0
check() {  # PROGRAM [ALSO_ALLOWED...] 
  local program=$install/$1 name
  shift
  [ -f "$program" ] || { echo "FAIL: $program is missing" >&2; failed=1; return; }
  for name in $("$objdump" -p "$program" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]'); do
    case "$known $* " in *" $name "*) ;; *)
      echo "FAIL: ${program#"$install"/} imports $name at load time, from wherever the search finds it first" >&2
      failed=1
      ;;
    esac
  done
}
check Vardex.exe comctl32.dll
check vardexctl.exe
check nodeflash/nodeflash.exe
# Its own library, beside it in the install folder that only administrators may write.
check nodeflash/cmd-busmate/bin/cmd-busmate.exe libbusmate.dll
for program in Vardex.exe vardexctl.exe; do
  # The name of a delay-loaded library stays in the program's delay-import data.
  grep -qa 'WINUSB.DLL' "$install/$program" || { echo "FAIL: $program does not delay-load WINUSB.DLL" >&2; failed=1; }
done
[ "$failed" = 0 ] && echo "ok: load-time imports are KnownDLLs only"
exit "$failed"
