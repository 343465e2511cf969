// The desktop on Windows: the Win32 windows over the program's dialog templates.
#include <iostream>

#include "Desktop.h"
#include "vardex/win32/DesktopProbe.h"
#include "vardex/win32/InterruptedRunCloser.h"
#include "vardex/win32/Win32Operator.h"

namespace vardex {
namespace {

class Win32Desktop final : public Desktop {
public:
    explicit Win32Desktop(BusOpener openBus) : windows_(std::move(openBus)) {}
    Operator& person() override { return windows_; }

private:
    win32::Win32Operator windows_;
    win32::InterruptedRunCloser closer_;
};

}  // namespace

// Every mode shows the windows its table gives (the CAN-module wait window and the upgrade
// window even in a silent run). Where no window can be shown (a service's window station,
// wine without a display) the headless operator serves instead.
std::unique_ptr<Desktop> openDesktop(int&, char**, Desktop::BusOpener openBus) {
    if (!win32::windowsCanBeShown()) {
        std::cerr << "vardex: no window can be shown on this desktop; going on without windows\n";
        return nullptr;
    }
    return std::make_unique<Win32Desktop>(std::move(openBus));
}

}  // namespace vardex
