#include "platform/SerialPortLocation.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath, const DeviceRoots& roots) {
    const std::string name = fs::path(devicePath).filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code error;
    const fs::path interface = fs::canonical(fs::path(roots.sysfs) / "class" / "tty" / name / "device", error);
    if (error) return std::nullopt;
    const fs::path usbDevice = interface.parent_path();
    // The USB device directory holds the ids; a tty of any other bus has none.
    if (!fs::is_regular_file(usbDevice / "idVendor", error) || error) return std::nullopt;
    const std::string port = usbDevice.filename().string();
    if (port.empty()) return std::nullopt;
    return port;
}

}  // namespace platform
