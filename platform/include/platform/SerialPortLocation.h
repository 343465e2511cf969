#pragma once
// Which USB port a serial port's USB device sits on: "1-4" below sysfs; on Windows the USB
// device node's location path where the system gives one, else its location information
// ("Port_#0004.Hub_#0001"), as the USB bus names the same port. Only reads what the system
// already knows; never opens the port.
#include <optional>
#include <string>

#include "platform/DeviceRoots.h"

namespace platform {

// Nothing when the port has no USB device, or its location cannot be read.
std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath, const DeviceRoots& roots);

}  // namespace platform
