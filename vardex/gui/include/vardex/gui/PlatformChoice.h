#pragma once
// The Qt platform, chosen before the application object exists. Qt aborts the process
// when the only platform it may use cannot start (QT_QPA_PLATFORM=xcb with an X display
// that cannot be reached), so a platform whose display does not answer never reaches it.
#include <functional>
#include <string>

namespace vardex::gui {

struct DisplayProbes {
    std::function<bool()> x11Reachable;
    std::function<bool()> waylandReachable;
};

// The platforms to hand to Qt, ';'-separated, from `requested` (QT_QPA_PLATFORM; empty:
// Wayland when `waylandDisplay` is set, then X11): X11 and Wayland entries stay only when
// their display answers; `offscreen` ends the list so that Qt always starts. Empty when no
// requested platform can show a window.
std::string usablePlatforms(const std::string& requested, bool waylandDisplay, const DisplayProbes& probes);

// Probes that connect to the display of this process's environment, as Qt would.
DisplayProbes systemDisplayProbes();

}  // namespace vardex::gui
