/*
 * Makes the hardware bus a WinUsbBus, so the result here is never null.
 */
#include "platform_bus.h"
#include "winusb_bus.h"

namespace dfu {

std::unique_ptr<UsbBus> openPlatformBus() { return std::make_unique<WinUsbBus>(openWindowsUsbSystem()); }

}  // namespace dfu
