// Serial ports as Windows lists them: every value of HARDWARE\DEVICEMAP\SERIALCOMM, the USB
// serial driver's by the name it gives its devices, each port's owner from the COM Name
// Arbiter. Only reads the registry; never opens a port.
#include <windows.h>

#include <optional>
#include <vector>

#include "WinRegistry.h"
#include "WinText.h"
#include "platform/SysfsSerialScan.h"

namespace platform {
namespace {

const std::wstring kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
const std::wstring kArbiterDevices = L"System\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
constexpr std::string_view kUsbSerialPrefix = "\\Device\\USBSER";
constexpr DWORD kNameCharacters = 16383;
constexpr DWORD kDataBytes = 255;

// The device instance that owns `portName`, as the arbiter records it; empty when unknown.
std::string arbiterOwner(const std::string& portName) {
    const std::optional<win::RegistryKey> arbiter = win::RegistryKey::open(kArbiterDevices);
    if (!arbiter) return {};
    return arbiter->stringValue(portName, kDataBytes).value_or("");
}

SerialPortEntry entryAt(HKEY serialComm, DWORD index) {
    SerialPortEntry entry;
    std::vector<wchar_t> name(kNameCharacters + 1, L'\0');
    DWORD nameLength = kNameCharacters + 1;
    std::vector<BYTE> data(kDataBytes + sizeof(wchar_t), 0);
    DWORD size = kDataBytes;
    DWORD type = 0;
    const LONG status =
        ::RegEnumValueW(serialComm, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return entry;
    entry.name = win::narrow(std::wstring_view(name.data(), nameLength));
    entry.usbSerialDriver = entry.name.starts_with(kUsbSerialPrefix);
    if (status != ERROR_SUCCESS) return entry;
    const std::optional<std::string> portName = win::stringData(type, data, size);
    if (!portName || portName->empty()) return entry;
    entry.portPath = "\\\\.\\" + *portName;
    if (entry.usbSerialDriver) entry.instancePath = arbiterOwner(*portName);
    return entry;
}

}  // namespace

// Every value is an entry, so that their number is the number of values; entries of other
// drivers, or whose name or data cannot be read, are never candidates.
SerialScan scanSerialPorts(const DeviceRoots&) {
    SerialScan scan;
    const std::optional<win::RegistryKey> serialComm = win::RegistryKey::open(kSerialComm);
    if (!serialComm) return scan;
    scan.treeFound = true;
    wchar_t className[260] = {};
    DWORD classLength = 260;
    DWORD values = 0;
    if (::RegQueryInfoKeyW(serialComm->get(), className, &classLength, nullptr, nullptr, nullptr, nullptr, &values,
                           nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return scan;
    }
    for (DWORD index = 0; index < values; ++index) scan.ports.push_back(entryAt(serialComm->get(), index));
    return scan;
}

}  // namespace platform
