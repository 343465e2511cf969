#pragma once
// Identifiers of the Windows resources: dialog templates, their controls and the pictures.
// Shared by vardex.rc and the code that drives the windows.

#define IDD_UPGRADE 102
#define IDD_SELECT_MANIKIN 138
#define IDB_MANIKIN_BACKGROUND 139
#define IDB_TYPE_CHOICE_BACKGROUND 141
#define IDD_MANIKIN_TYPE 142
#define IDD_SERIAL_NUMBER 143
#define IDD_CAN_MODULE_WAIT 146
#define IDD_OTHER_RUN_WAIT 150

// Upgrade window (102).
#define IDC_UPGRADE_TITLE 1070
#define IDC_UPGRADE_SUBTITLE 1071
#define IDC_UPGRADE_PROGRESS 1022
#define IDC_UPGRADE_STATUS 1021
#define IDC_UPGRADE_ELAPSED 1040
#define IDC_UPGRADE_BYTES 1042

// Manikin selection (138).
#define IDC_MANIKIN_LIST 1063
#define IDC_SELECT_CAPTION 1064
#define IDC_BABY_VERSION 1065
#define IDC_ADULT_VERSION 1066
#define IDC_CURRENT_GEN_VERSION 1067

// Manikin-type choice (142).
#define IDC_TYPE_BABY_LEGACY 1067
#define IDC_TYPE_ADULT_LEGACY 1068
#define IDC_TYPE_CURRENT_GEN 1069

// Serial-number entry (143).
#define IDC_SERIAL_EDIT 1072
#define IDC_SERIAL_HELP_LINK 1074

// Wait windows (146, 150).
#define IDC_WAIT_TEXT 1080
