; The setup package: installs the Windows layout with the firmware it carries (and the boot
; loader's driver package when the firmware folder brings one), then runs the update as a
; calling program does (Vardex.exe --checkManikinsOccupied, and when no manikin is occupied
; Vardex.exe --silent) and says the outcome. /S asks nothing, ever.
;
; Exit codes: Vardex's own (0 to 9, see the README) when Vardex ran; else the setup's own,
; none of which means success:
;   10  the install folder is refused: only a folder below Program Files, which only
;       administrators may write, is taken (a library or program that another user could
;       put into the folder would run with the rights of the next elevated setup)
;   11  files could not be written into the install folder
;   12  Vardex.exe could not be started
;   13  the boot loader's driver package could not be installed
;   14  cancelled by the person at the desktop
;
; makensis -DVERSION=x.y.z -DLISTS=<folder of install.nsh and uninstall.nsh> -DOUTFILE=<setup.exe>
;          [-DDRIVER_INF=<name of the driver package's INF, in the driver folder of the layout>]
; A 64-bit installer for the 64-bit programs (and for PCs, or wine, without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
; The same inputs give the same package: no file times are stored.
SetDateSave off

!include "LogicLib.nsh"
!include "WordFunc.nsh"

Name "Vardex ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vardex"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vardex"

!define REFUSED_FOLDER 10
!define FILES_NOT_WRITTEN 11
!define VARDEX_NOT_STARTED 12
!define DRIVER_NOT_INSTALLED 13
!define CANCELLED 14

DirText "Setup installs Vardex into the folder below (a folder below Program Files) and then \
updates every manikin connected to this PC: its main board and CAN modules. Leave connected only \
the manikins to be updated." "Install folder"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var check
Var outcome
Var silentSwitch

; The Start-menu entry, the uninstaller's and every shell folder are the machine's, for all users.
Function .onInit
  SetShellVarContext all
  Call FolderOfCommandLine
  StrCpy $silentSwitch ""
  IfSilent 0 +2
    StrCpy $silentSwitch " --silent"
  Push $INSTDIR
  Call FolderRefusal
  Pop $0
  ${If} $0 != ""
    ; At the desktop the directory page says so and takes no such folder.
    IfSilent 0 +3
      SetErrorLevel ${REFUSED_FOLDER}
      Quit
  ${EndIf}
FunctionEnd

; NSIS takes /D= only unquoted and only a folder it likes, and else installs silently into
; the default folder; a folder given quoted ("/D=C:\Program Files\Vardéx" or /D="..."), as
; a path with spaces is when a calling program quotes it, would be missed. The folder is the
; rest of the command line after its last /D=, without quotes, as the person gave it.
Function FolderOfCommandLine
  ClearErrors
  ${WordFindS} "$CMDLINE" "/D=" "E-1}" $0
  IfErrors done
  ${WordReplace} "$0" '\"' "" "+" $0
  ${WordReplace} "$0" '"' "" "+" $0
  ; Blanks and a closing backslash after it are no part of the folder.
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == " "
    ${OrIf} $1 == "\"
      StrCpy $0 $0 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $INSTDIR $0
  done:
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Function .onUserAbort
  SetErrorLevel ${CANCELLED}
FunctionEnd

Function .onVerifyInstDir
  Push $INSTDIR
  Call FolderRefusal
  Pop $0
  StrCmp $0 "" +2
    Abort
FunctionEnd

; Why the folder on the stack is refused, or "" when it is taken: it must lie below Program
; Files, whose access rights let only administrators write, and name no ".." on the way.
Function FolderRefusal
  Exch $0
  Push $1
  Push $2
  StrCpy $1 "$PROGRAMFILES64\"
  StrLen $2 $1
  StrCpy $2 $0 $2
  ${If} $2 != $1
  ${OrIf} $0 == $1
    StrCpy $0 "the install folder $0 is not below $PROGRAMFILES64, so users other than administrators may be able to write into it; choose a folder below $PROGRAMFILES64"
  ${Else}
    ClearErrors
    ${WordFind} "$0\" "\..\" "E+1{" $2
    ${If} ${Errors}
      StrCpy $0 ""
    ${Else}
      StrCpy $0 "the install folder $0 names a parent folder (..); give it without"
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Ends the setup with one of its own exit codes after saying why ($0).
; A silent setup says it by its exit code alone (and in its details); at the desktop a
; message says it too.
!macro SetupFails code
  SetErrorLevel ${code}
  DetailPrint "setup: $0"
  IfSilent +2
    MessageBox MB_OK|MB_ICONSTOP "Setup cannot go on: $0."
  Abort
!macroend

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
  ; The folder once more: a page may have been skipped.
  Push $INSTDIR
  Call FolderRefusal
  Pop $0
  ${If} $0 != ""
    !insertmacro SetupFails ${REFUSED_FOLDER}
  ${EndIf}
  ClearErrors
  SetOutPath "$INSTDIR"
  !include "${LISTS}\install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    StrCpy $0 "files could not be written into $INSTDIR (a program of it may be running, or the folder may not be writable); nothing was updated"
    !insertmacro SetupFails ${FILES_NOT_WRITTEN}
  ${EndIf}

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

  ; The boot loader's driver before the update: Vardex switches no manikin into a boot loader
  ; that no driver would serve.
!ifdef DRIVER_INF
  DetailPrint "Installing the driver package of the manikins' boot loader (USB 0483:DF11), ${DRIVER_INF}..."
  nsExec::ExecToLog '"$SYSDIR\pnputil.exe" /add-driver "$INSTDIR\driver\${DRIVER_INF}" /install'
  Pop $1
  ; 3010: installed, takes effect after a restart; 259: added, no such device attached now.
  ${If} $1 != 0
  ${AndIf} $1 != 3010
  ${AndIf} $1 != 259
    StrCpy $0 "the driver package of the manikins' boot loader ($INSTDIR\driver\${DRIVER_INF}) could not be installed ($SYSDIR\pnputil.exe: $1); no manikin was updated. docs\winusb.md says how to install it by hand"
    !insertmacro SetupFails ${DRIVER_NOT_INSTALLED}
  ${EndIf}
!else
  DetailPrint "This package brings no driver for the manikins' boot loader (USB 0483:DF11): unless this PC has one already (docs\winusb.md says how to install it), no main board is written and Vardex says so."
!endif

  ; The update, from the program's folder (its settings file and images are there).
  SetOutPath "$INSTDIR"
  DetailPrint "Looking for manikins that another program holds..."
  ClearErrors
  ExecWait '"$INSTDIR\Vardex.exe" --checkManikinsOccupied$silentSwitch' $check
  ${If} ${Errors}
    StrCpy $0 "$INSTDIR\Vardex.exe could not be started; no manikin was updated"
    !insertmacro SetupFails ${VARDEX_NOT_STARTED}
  ${EndIf}
  ${If} $check == 8
    StrCpy $outcome 8
  ${Else}
    DetailPrint "Updating the connected manikins..."
    ExecWait '"$INSTDIR\Vardex.exe" --silent' $outcome
    ${If} ${Errors}
      StrCpy $0 "$INSTDIR\Vardex.exe could not be started; no manikin was updated"
      !insertmacro SetupFails ${VARDEX_NOT_STARTED}
    ${EndIf}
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
