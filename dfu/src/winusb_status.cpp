#include "winusb_status.h"

namespace dfu {

WinUsbStatus winUsbStatusOf(uint32_t windowsErrorCode) {
    switch (windowsErrorCode) {
        case windows_error::generalFailure:
            return WinUsbStatus::stall;
        // An unplugged device answers with any of these, depending on how far the
        // request had gone.
        case windows_error::deviceNotConnected:
        case windows_error::fileNotFound:
        case windows_error::badCommand:
        case windows_error::noSuchDevice:
            return WinUsbStatus::gone;
        case windows_error::semaphoreTimeout:
            return WinUsbStatus::timeout;
        case windows_error::accessDenied:
            return WinUsbStatus::accessDenied;
        default:
            return WinUsbStatus::failed;
    }
}

}  // namespace dfu
