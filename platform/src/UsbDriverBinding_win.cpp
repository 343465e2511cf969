// What Windows has for a hardware id, read as a standard user may: the driver database that
// pnputil /add-driver fills (DeviceIds\USB\VID_xxxx&PID_yyyy lists each INF of the driver
// store that names the id), and the instance keys of devices of that id seen before, whose
// own Service value names the driver that was bound.
#include <cstdio>
#include <cwctype>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "WinRegistry.h"
#include "WinText.h"
#include "platform/UsbDriverBinding.h"

namespace platform {
namespace {

constexpr std::size_t kDataBytes = 512;
constexpr std::size_t kMostEntries = 1024;

std::wstring hardwareId(std::uint16_t vendorId, std::uint16_t productId) {
    wchar_t id[32];
    std::swprintf(id, std::size(id), L"USB\\VID_%04X&PID_%04X", vendorId, productId);
    return id;
}

bool endsWithInf(std::wstring_view name) {
    if (name.size() <= 4) return false;
    std::wstring suffix(name.substr(name.size() - 4));
    for (wchar_t& c : suffix) c = static_cast<wchar_t>(std::towlower(c));
    return suffix == L".inf";
}

bool driverPackageInStore(const std::wstring& id) {
    const std::optional<win::RegistryKey> key = win::RegistryKey::open(L"SYSTEM\\DriverDatabase\\DeviceIds\\" + id);
    if (!key) return false;
    for (DWORD index = 0; index < kMostEntries; ++index) {
        wchar_t name[256];
        DWORD length = static_cast<DWORD>(std::size(name));
        const LONG status = ::RegEnumValueW(key->get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return false;
        if (endsWithInf(std::wstring_view(name, length))) return true;
    }
    return false;
}

bool earlierInstanceOnWinUsb(const std::wstring& id) {
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Enum\\" + id;
    const std::optional<win::RegistryKey> device = win::RegistryKey::open(path);
    if (!device) return false;
    for (const std::string& instance : device->subkeyNames(kMostEntries)) {
        const std::optional<win::RegistryKey> key = win::RegistryKey::open(path + L"\\" + win::wide(instance));
        if (!key) continue;
        const std::optional<std::string> service = key->stringValue("Service", kDataBytes);
        if (service && ::CompareStringOrdinal(win::wide(*service).c_str(), -1, L"WinUSB", -1, TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

}  // namespace

UsbDriverBinding usbDriverBindingOf(std::uint16_t vendorId, std::uint16_t productId) {
    const std::wstring id = hardwareId(vendorId, productId);
    if (driverPackageInStore(id) || earlierInstanceOnWinUsb(id)) return UsbDriverBinding::willBind;
    return UsbDriverBinding::noDriver;
}

}  // namespace platform
