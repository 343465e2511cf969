#pragma once
// Which USB port a manikin's serial port sits on. A manikin switched into its boot loader
// re-enumerates on the same physical port, so its DFU device is the one on that port path
// and no other. Read before the switch: the serial port's entries leave with it.
#include <optional>
#include <string>

#include "platform/DeviceRoots.h"

namespace vardex {

// The port path ("1-4", "1-4.2") of the USB device that holds the serial port whose device
// node is `devicePath` (its file name is the tty entry), read from the sysfs below
// `roots`; on Windows the location of the USB device that owns \\.\COMn, as the USB bus
// names the boot loader on that port ("Port_#0004.Hub_#0001"); nothing when the port has no
// USB device there.
std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath, const platform::DeviceRoots& roots);

// The same below the roots of this process's environment.
std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath);

}  // namespace vardex
