/*
 * Tells whether this process can show windows. Three checks run in order and the first failure
 * stops the rest: the common controls register, the window station is visible, and a trial window
 * can be made.
 */
#include "vardex/win32/DesktopProbe.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

namespace vardex::win32 {
namespace {

bool commonControlsStart() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
}

// A service's window station has windows nobody sees.
bool interactiveWindowStation() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Tries a real creation instead of inferring it from settings. The one-pixel popup lacks
// WS_VISIBLE, so it does not appear before it is destroyed.
bool windowCanBeMade() {
    HWND probe =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) return false;
    DestroyWindow(probe);
    return true;
}

}  // namespace

bool windowsCanBeShown() { return commonControlsStart() && interactiveWindowStation() && windowCanBeMade(); }

}  // namespace vardex::win32
