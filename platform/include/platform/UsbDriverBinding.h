#pragma once
// Whether this system gives a USB device, once it appears, a driver the suite's USB host can
// reach it through. Asked before a manikin is switched into its boot loader: a boot loader
// that nothing drives strands the manikin there.
#include <cstdint>

namespace platform {

enum class UsbDriverBinding {
    // The system drives it: on Linux every device, through usbfs; on Windows a driver
    // package for its hardware id is in the driver store, or an earlier instance of it is
    // bound to WinUSB.
    willBind,
    // Windows would leave it without a driver.
    noDriver,
};

UsbDriverBinding usbDriverBindingOf(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace platform
