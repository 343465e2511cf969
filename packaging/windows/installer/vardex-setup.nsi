; The setup package: installs the Windows layout with the firmware it carries, then runs the
; update as a calling program does (Vardex.exe --checkManikinsOccupied, and when no manikin
; is occupied Vardex.exe --silent) and says the outcome. /S installs without questions and
; leaves Vardex's exit code as its own.
;
; makensis -DVERSION=x.y.z -DLISTS=<folder of install.nsh and uninstall.nsh> -DOUTFILE=<setup.exe>
; A 64-bit installer for the 64-bit programs (and for PCs, or wine, without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
; The same inputs give the same package: no file times are stored.
SetDateSave off

!include "LogicLib.nsh"

Name "Vardex ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vardex"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vardex"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var check
Var outcome

; The result texts of Vardex's exit codes.
Function ResultText
  Exch $0
  ${Select} $0
    ${Case} 0
      StrCpy $0 "Upgrade success"
    ${Case} 1
      StrCpy $0 "No Manikins connected"
    ${Case} 2
      StrCpy $0 "ERROR: Upgrade failed"
    ${Case} 3
      StrCpy $0 "Upgrade cancelled"
    ${Case} 4
      StrCpy $0 "Upgrade not needed"
    ${Case} 5
      StrCpy $0 "Info request"
    ${Case} 6
      StrCpy $0 "Reboot request"
    ${Case} 7
      StrCpy $0 "Supervised upgrade needed (Manikin in DFU mode)"
    ${Case} 8
      StrCpy $0 "Manikins occupied by other application"
    ${Case} 9
      StrCpy $0 "Manikins free"
    ${CaseElse}
      StrCpy $0 "Vardex did not run to its end (exit code $0)"
  ${EndSelect}
  Exch $0
FunctionEnd

Section "Vardex"
  SetOutPath "$INSTDIR"
  !include "${LISTS}\install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Vardex"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Vardex\Vardex.lnk" "$INSTDIR\Vardex.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vardex"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The update, from the program's folder (its settings file and images are there).
  SetOutPath "$INSTDIR"
  DetailPrint "Looking for manikins that another program holds..."
  ExecWait '"$INSTDIR\Vardex.exe" --checkManikinsOccupied' $check
  ${If} $check == 8
    StrCpy $outcome 8
  ${Else}
    DetailPrint "Updating the connected manikins..."
    ExecWait '"$INSTDIR\Vardex.exe" --silent' $outcome
  ${EndIf}
  Push $outcome
  Call ResultText
  Pop $0
  DetailPrint "Manikin update: $0 (exit code $outcome)"
  IfSilent done
    MessageBox MB_OK|MB_ICONINFORMATION "Manikin update: $0$\r$\n$\r$\nThe report of this run is in $TEMP, in a file named <computer>_Vardex_<date and time>.log."
  done:
  SetErrorLevel $outcome
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Vardex\Vardex.lnk"
  RMDir "$SMPROGRAMS\Vardex"
  !include "${LISTS}\uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when nothing else was put there.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
