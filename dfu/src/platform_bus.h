#pragma once
// The bus of the real hardware on this platform: libusb on Linux, WinUSB on Windows.
#include <memory>

#include "dfu/usb_transport.h"

namespace dfu {

// Null when the platform's USB layer cannot start.
std::unique_ptr<UsbBus> openPlatformBus();

}  // namespace dfu
