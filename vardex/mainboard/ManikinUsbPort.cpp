/*
 * Finds the USB port behind a serial port by asking the platform layer; the overload without roots
 * takes them from the environment on each call.
 */
#include "vardex/mainboard/ManikinUsbPort.h"

#include "platform/SerialPortLocation.h"

namespace vardex {

std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath, const platform::DeviceRoots& roots) {
    return platform::usbPortOfSerialPort(devicePath, roots);
}

std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath) {
    return platform::usbPortOfSerialPort(devicePath, platform::deviceRootsFromEnvironment());
}

}  // namespace vardex
