// A COM port's USB port. The COM Name Arbiter names the device instance that owns the port
// name; for a composite device that is the serial function (`...&MI_00\...`), whose own
// location is an interface's, so the walk goes up to the USB device node, whose location is
// the hub port's: the same text Windows gives the boot loader that comes up on that port.
//
// Everything is read as a standard user may: SetupAPI for the device's properties, and an
// instance key's own values (ParentIdPrefix, LocationInformation), never the `Properties`
// subkey, which only SYSTEM may read. wine 8 serves neither the parent property nor location
// paths; there the parent is found by its ParentIdPrefix and the location is the
// LocationInformation, as on a PC whose stack gives no location paths. An instance key that
// SetupAPI cannot open (wine opens none without a ClassGUID value) is read directly.
#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <devpropdef.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

#include "WinRegistry.h"
#include "WinText.h"
#include "platform/SerialPortLocation.h"

namespace platform {
namespace {

constexpr const wchar_t* kArbiterDevices = L"System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
constexpr const wchar_t* kEnum = L"SYSTEM\\CurrentControlSet\\Enum\\";
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::size_t kDataBytes = 512;
// More instances of one device id than a PC keeps.
constexpr std::size_t kMostInstances = 1024;
// DEVPKEY_Device_Parent, spelt out rather than defined through <initguid.h>.
constexpr DEVPROPKEY kParentKey = {{0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) {
        parts.push_back(text.substr(begin, end - begin));
    }
    parts.push_back(text.substr(begin));
    return parts;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

// A device instance id, "USB\VID_1A3A&PID_0008&MI_00\7&1A2B3C4D&0&0000" in its three parts.
struct InstanceId {
    std::string enumerator;
    std::string device;
    std::string instance;

    std::string text() const { return enumerator + "\\" + device + "\\" + instance; }
    // The USB interface function of a composite device: its device id names the interface.
    std::size_t interfaceMark() const { return upper(device).find("&MI_"); }
    bool isInterface() const { return upper(enumerator) == "USB" && interfaceMark() != std::string::npos; }
    // The composite device's own device id: the same without "&MI_xx".
    std::string compositeDevice() const { return device.substr(0, interfaceMark()); }
};

// Parts that would climb out of the device tree, or that no instance id has, make none.
std::optional<InstanceId> instanceIdOf(const std::vector<std::string>& parts) {
    if (parts.size() != 3) return std::nullopt;
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    }
    return InstanceId{parts[0], parts[1], parts[2]};
}

// The arbiter's owner: the instance id ("USB\VID_1A3A&PID_0008\SERIAL") or the port's
// interface path ("\\?\usb#vid_1a3a&pid_0008#serial#{guid}", "\??\" in older entries).
std::optional<InstanceId> ownerInstance(std::string owner) {
    for (std::string_view prefix : {"\\??\\", "\\\\?\\"}) {
        if (owner.starts_with(prefix)) owner.erase(0, prefix.size());
    }
    if (owner.find('#') == std::string::npos) return instanceIdOf(split(owner, '\\'));
    std::vector<std::string> parts = split(owner, '#');
    if (parts.size() != 4 || !parts[3].starts_with('{')) return std::nullopt;
    parts.pop_back();
    return instanceIdOf(parts);
}

std::optional<InstanceId> parseInstanceId(const std::string& text) { return instanceIdOf(split(text, '\\')); }

class DeviceInfoList {
public:
    DeviceInfoList() : set_(::SetupDiCreateDeviceInfoList(nullptr, nullptr)) {}
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;
    ~DeviceInfoList() {
        if (set_ != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set_);
    }

    // The device of that instance id, present or not; false when the system knows none.
    bool open(const InstanceId& id) {
        if (set_ == INVALID_HANDLE_VALUE) return false;
        device_.cbSize = sizeof(device_);
        return ::SetupDiOpenDeviceInfoW(set_, win::wide(id.text()).c_str(), nullptr, 0, &device_) != FALSE;
    }

    // A text property: the first text of a list, the text itself otherwise; empty when the
    // system gives none.
    std::string textProperty(DWORD property) {
        std::vector<wchar_t> text(kDataBytes / sizeof(wchar_t) + 2, L'\0');
        DWORD type = 0;
        if (!::SetupDiGetDeviceRegistryPropertyW(set_, &device_, property, &type, reinterpret_cast<BYTE*>(text.data()),
                                                 kDataBytes, nullptr) ||
            (type != REG_SZ && type != REG_MULTI_SZ)) {
            return {};
        }
        return win::narrow(text.data());
    }

    std::string parent() {
        std::vector<wchar_t> text(kDataBytes / sizeof(wchar_t) + 2, L'\0');
        DEVPROPTYPE type = 0;
        if (!::SetupDiGetDevicePropertyW(set_, &device_, &kParentKey, &type, reinterpret_cast<BYTE*>(text.data()),
                                         kDataBytes, nullptr, 0) ||
            type != DEVPROP_TYPE_STRING) {
            return {};
        }
        return win::narrow(text.data());
    }

private:
    HDEVINFO set_;
    SP_DEVINFO_DATA device_{};
};

std::optional<win::RegistryKey> instanceKey(const std::string& path) {
    return win::RegistryKey::open(kEnum + win::wide(path));
}

// The composite device an interface function belongs to. The system's parent property
// first; where it gives none (wine), the device of that id whose ParentIdPrefix begins the
// function's instance ("7&1A2B3C4D&0" of "7&1A2B3C4D&0&0000"), as the PnP manager named it.
std::optional<InstanceId> compositeDeviceOf(const InstanceId& function) {
    const std::string composite = upper(function.compositeDevice());
    DeviceInfoList list;
    if (list.open(function)) {
        const std::optional<InstanceId> parent = parseInstanceId(list.parent());
        if (parent && upper(parent->enumerator) == "USB" && upper(parent->device) == composite) return parent;
    }
    const std::size_t last = function.instance.rfind('&');
    if (last == std::string::npos || last == 0) return std::nullopt;
    const std::string prefix = upper(function.instance.substr(0, last));
    const std::string devicePath = function.enumerator + "\\" + function.compositeDevice();
    const std::optional<win::RegistryKey> device = instanceKey(devicePath);
    if (!device) return std::nullopt;
    for (const std::string& name : device->subkeyNames(kMostInstances)) {
        const std::optional<win::RegistryKey> instance = instanceKey(devicePath + "\\" + name);
        if (!instance) continue;
        const std::optional<std::string> given = instance->stringValue("ParentIdPrefix", kDataBytes);
        if (given && upper(*given) == prefix) return InstanceId{function.enumerator, function.compositeDevice(), name};
    }
    return std::nullopt;
}

// Where the device sits: its location path where the system gives one, its location
// information otherwise, as the USB bus names the boot loader on the same port.
std::optional<std::string> locationOf(const InstanceId& node) {
    DeviceInfoList list;
    if (list.open(node)) {
        if (std::string paths = list.textProperty(SPDRP_LOCATION_PATHS); !paths.empty()) return paths;
        if (std::string information = list.textProperty(SPDRP_LOCATION_INFORMATION); !information.empty()) {
            return information;
        }
    }
    const std::optional<win::RegistryKey> key = instanceKey(node.text());
    if (!key) return std::nullopt;
    std::optional<std::string> information = key->stringValue("LocationInformation", kDataBytes);
    if (!information || information->empty()) return std::nullopt;
    return information;
}

}  // namespace

std::optional<std::string> usbPortOfSerialPort(const std::string& devicePath, const DeviceRoots&) {
    if (!devicePath.starts_with(kDevicePrefix)) return std::nullopt;
    const std::string portName = devicePath.substr(kDevicePrefix.size());
    const std::optional<win::RegistryKey> arbiter = win::RegistryKey::open(kArbiterDevices);
    if (!arbiter) return std::nullopt;
    const std::optional<std::string> owner = arbiter->stringValue(portName, kDataBytes);
    if (!owner) return std::nullopt;
    std::optional<InstanceId> node = ownerInstance(*owner);
    if (node && node->isInterface()) node = compositeDeviceOf(*node);
    if (!node) return std::nullopt;
    return locationOf(*node);
}

}  // namespace platform
