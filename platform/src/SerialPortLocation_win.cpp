// A COM port's USB device: the COM Name Arbiter names the device instance that owns the
// port name, and that instance's registry entry holds its location information, which
// the device's boot loader shows too when it comes up on the same physical port.
#include <string_view>
#include <vector>

#include "WinRegistry.h"
#include "WinText.h"
#include "platform/SerialPortLocation.h"

namespace platform {
namespace {

constexpr const wchar_t* kArbiterDevices = L"System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::size_t kDataBytes = 512;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) {
        parts.push_back(text.substr(begin, end - begin));
    }
    parts.push_back(text.substr(begin));
    return parts;
}

// "\??\USB#VID_1A3A&PID_0008#SERIAL#{guid}" (an interface path) or "USB\VID_1A3A&PID_0008\SERIAL".
std::optional<std::string> instanceOf(std::string owner) {
    for (std::string_view prefix : {"\\??\\", "\\\\?\\"}) {
        if (owner.starts_with(prefix)) owner.erase(0, prefix.size());
    }
    if (owner.find('#') == std::string::npos) return owner.empty() ? std::nullopt : std::optional(owner);
    const std::vector<std::string> parts = split(owner, '#');
    if (parts.size() < 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) return std::nullopt;
    return parts[0] + "\\" + parts[1] + "\\" + parts[2];
}

}  // namespace

std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath, const DeviceRoots&) {
    if (!devicePath.starts_with(kDevicePrefix)) return std::nullopt;
    const std::string portName = devicePath.substr(kDevicePrefix.size());
    const std::optional<win::RegistryKey> arbiter = win::RegistryKey::open(kArbiterDevices);
    if (!arbiter) return std::nullopt;
    const std::optional<std::string> owner = arbiter->stringValue(portName, kDataBytes);
    if (!owner) return std::nullopt;
    const std::optional<std::string> instance = instanceOf(*owner);
    // A name that would climb out of the device tree is no instance.
    if (!instance || instance->find("..") != std::string::npos) return std::nullopt;
    const std::optional<win::RegistryKey> device =
        win::RegistryKey::open(L"SYSTEM\\CurrentControlSet\\Enum\\" + win::wide(*instance));
    if (!device) return std::nullopt;
    std::optional<std::string> location = device->stringValue("LocationInformation", kDataBytes);
    if (!location || location->empty()) return std::nullopt;
    return location;
}

}  // namespace platform
