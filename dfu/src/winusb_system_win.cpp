#include <climits>
#include <cstddef>
#include <cwchar>
#include <map>
#include <optional>
#include <string_view>

#include "winusb_system.h"

// setupapi.h and winusb.h need windows.h before them.
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>
#include <winusb.h>
// clang-format on

namespace dfu {
namespace {

// Both sets of numbers are visible here, so a spelt-out code that differs from the system's stops
// the build instead of mapping to the wrong status.
static_assert(windows_error::fileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(windows_error::accessDenied == ERROR_ACCESS_DENIED);
static_assert(windows_error::badCommand == ERROR_BAD_COMMAND);
static_assert(windows_error::generalFailure == ERROR_GEN_FAILURE);
static_assert(windows_error::semaphoreTimeout == ERROR_SEM_TIMEOUT);
#ifdef ERROR_NO_SUCH_DEVICE  // older headers lack it
static_assert(windows_error::noSuchDevice == ERROR_NO_SUCH_DEVICE);
#endif
static_assert(windows_error::deviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);

// GUID_DEVINTERFACE_USB_DEVICE: the hub driver registers one for every attached device.
// Spelt out here rather than defined through <initguid.h>, which would define it in
// every file that includes that pair.
constexpr GUID usbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// Call this straight after the failing call: the last error belongs to the thread, and the next
// Windows call may overwrite it.
WinUsbStatus lastErrorStatus() { return winUsbStatusOf(GetLastError()); }

// The first conversion call only measures, the second writes. The length is passed explicitly, so
// no terminator is counted: the single character U+00E9 gives size 2. Empty text returns early
// because the API rejects a length of zero, and the INT_MAX check keeps the cast to int exact.
std::string utf8Of(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string converted(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, converted.data(), size, nullptr, nullptr) != size)
        return {};
    return converted;
}

// Empty when `text` is not valid UTF-8.
std::wstring wideOf(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    // The flag makes bad UTF-8 fail; without it the bad bytes would be replaced and the result
    // would name a different path.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring converted(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, converted.data(), size) != size)
        return {};
    return converted;
}

// Owns one SetupAPI list; a copy would destroy the same list twice. Device and interface data
// taken from the list are used only while this object lives.
class DeviceInfoSet {
public:
    // DIGCF_DEVICEINTERFACE makes the GUID count as an interface class rather than a setup class,
    // and DIGCF_PRESENT leaves out devices that are only remembered from earlier.
    DeviceInfoSet()
        : set_(SetupDiGetClassDevsW(&usbDeviceInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    ~DeviceInfoSet() {
        if (valid()) SetupDiDestroyDeviceInfoList(set_);
    }
    // The failure value is INVALID_HANDLE_VALUE, not null, so a null test would miss it.
    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

// The interface's path, and the device it belongs to in `device`.
std::wstring interfacePathOf(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& deviceInterface, SP_DEVINFO_DATA& device) {
    DWORD required = 0;
    // This sizing call fails by design, so its result is ignored; on any other failure `required`
    // stays 0 and the check below returns.
    SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, nullptr, 0, &required, nullptr);
    const size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    // Without at least one byte past the offset there is no path, and the subtraction for
    // `capacity` below would wrap around.
    if (required <= pathOffset) return {};
    // DWORD cells keep the structure aligned.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // This is the size of the declared structure, not of the larger allocation; SetupAPI refuses
    // the call otherwise.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    device.cbSize = sizeof(SP_DEVINFO_DATA);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &deviceInterface, detail, required, nullptr, &device)) return {};
    // The search for the terminator stays within the bytes that were allocated.
    const size_t capacity = (required - pathOffset) / sizeof(WCHAR);
    return std::wstring(detail->DevicePath, wcsnlen(detail->DevicePath, capacity));
}

std::wstring instanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DWORD required = 0;
    SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &required);
    if (required == 0) return {};
    // `required` counts the terminator too, so the string is cut back to the text once it is
    // filled.
    std::wstring id(required, L'\0');
    if (!SetupDiGetDeviceInstanceIdW(set, &device, id.data(), required, nullptr)) return {};
    id.resize(wcsnlen(id.c_str(), id.size()));
    return id;
}

// A text property, with two terminators of our own after it whatever the registry
// stored; empty when missing or of another type.
std::vector<wchar_t> textPropertyOf(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, DWORD expectedType) {
    DWORD type = 0;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &required);
    if (required == 0) return {};
    // `required` is in bytes. For 12 bytes this makes 6 + 2 = 8 characters, the last two of which
    // stay zero. An odd count still fits, as the division drops only one byte.
    std::vector<wchar_t> buffer(required / sizeof(wchar_t) + 2, L'\0');
    // The size passed is the measured one, so a property that grew since then fails here and comes
    // back empty instead of cut off.
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<PBYTE>(buffer.data()),
                                           required, nullptr))
        return {};
    if (type != expectedType) return {};
    return buffer;
}

// The device's location path where the system gives one, its location information
// ("Port_#0004.Hub_#0001") otherwise, as the serial port's side names the same hub port.
std::string locationOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const std::vector<wchar_t> paths = textPropertyOf(set, device, SPDRP_LOCATION_PATHS, REG_MULTI_SZ);
    if (!paths.empty() && paths[0] != L'\0') return utf8Of(paths.data());
    const std::vector<wchar_t> text = textPropertyOf(set, device, SPDRP_LOCATION_INFORMATION, REG_SZ);
    return text.empty() ? std::string() : utf8Of(text.data());
}

// Walks a list of texts that each end in a zero, with an empty text closing the list. For "AB",
// "C" the texts start at 0 and 3, and the zero at 5 ends the loop.
std::vector<std::string> compatibleIdsOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const std::vector<wchar_t> list = textPropertyOf(set, device, SPDRP_COMPATIBLEIDS, REG_MULTI_SZ);
    std::vector<std::string> ids;
    size_t at = 0;
    while (at < list.size() && list[at] != L'\0') {
        const std::wstring_view id(&list[at], wcsnlen(&list[at], list.size() - at));
        ids.push_back(utf8Of(id));
        at += id.size() + 1;
    }
    return ids;
}

// Owns the file and every WinUSB handle obtained through it. Lookups fill the cache without a
// lock, so calls on one object must not overlap.
class SystemWinUsbHandle final : public WinUsbHandle {
public:
    SystemWinUsbHandle(HANDLE file, WINUSB_INTERFACE_HANDLE first) : file_(file), first_(first) {}
    SystemWinUsbHandle(const SystemWinUsbHandle&) = delete;
    SystemWinUsbHandle& operator=(const SystemWinUsbHandle&) = delete;
    ~SystemWinUsbHandle() override {
        // Released in reverse order of acquisition: the associated handles came from first_, and
        // first_ came from the file.
        for (const auto& [number, handle] : associated_) WinUsb_Free(handle);
        WinUsb_Free(first_);
        CloseHandle(file_);
    }

    WinUsbStatus setControlTimeout(uint32_t milliseconds) override {
        ULONG value = milliseconds;
        // Pipe 0 is the default control pipe.
        if (!WinUsb_SetPipePolicy(first_, 0, PIPE_TRANSFER_TIMEOUT, sizeof(value), &value)) return lastErrorStatus();
        return WinUsbStatus::ok;
    }

    WinUsbTransfer controlTransfer(const SetupPacket& setup, std::span<uint8_t> buffer) override {
        WINUSB_SETUP_PACKET packet{setup.requestType, setup.request, setup.value, setup.index, setup.length};
        // An empty span may have a null data pointer, so a transfer without data points at this
        // byte and passes length 0.
        UCHAR none = 0;
        UCHAR* data = buffer.empty() ? &none : buffer.data();
        ULONG transferred = 0;
        // The null overlapped argument makes the call wait for the transfer, even though the file
        // was opened for overlapped use.
        if (!WinUsb_ControlTransfer(handleFor(setup), packet, data, static_cast<ULONG>(buffer.size()), &transferred,
                                    nullptr))
            return {lastErrorStatus(), 0};
        return {WinUsbStatus::ok, transferred};
    }

    // The WinUSB call takes no interface number; the handle alone decides which interface changes,
    // so the right one has to be found first.
    WinUsbStatus setAlternateSetting(uint8_t interfaceNumber, uint8_t alternate) override {
        WINUSB_INTERFACE_HANDLE target = nullptr;
        if (const WinUsbStatus found = interfaceHandle(interfaceNumber, target); found != WinUsbStatus::ok)
            return found;
        if (!WinUsb_SetCurrentAlternateSetting(target, alternate)) return lastErrorStatus();
        return WinUsbStatus::ok;
    }

private:
    // WinUSB takes requests for any interface but the first through that interface's
    // own handle.
    WINUSB_INTERFACE_HANDLE handleFor(const SetupPacket& setup) {
        // The low five bits of the request type name the recipient: 0x21 gives 1, an interface,
        // while 0x80 gives 0, the device, and goes through first_.
        constexpr uint8_t recipientMask = 0x1F;
        constexpr uint8_t recipientInterface = 0x01;
        if ((setup.requestType & recipientMask) != recipientInterface) return first_;
        WINUSB_INTERFACE_HANDLE target = first_;
        // The low byte of the index is the interface number. The lookup writes `target` only on
        // success, so after a failed one the request goes through first_.
        interfaceHandle(static_cast<uint8_t>(setup.index & 0xFF), target);
        return target;
    }

    // Finds the handle for an interface number: first_ if the number is its own, then the cache,
    // then a walk over the associated interfaces. `target` is left untouched unless the result is
    // ok.
    WinUsbStatus interfaceHandle(uint8_t number, WINUSB_INTERFACE_HANDLE& target) {
        // The first interface need not be number 0, so its number is read from its descriptor,
        // once.
        if (!firstNumber_) {
            USB_INTERFACE_DESCRIPTOR descriptor{};
            if (!WinUsb_QueryInterfaceSettings(first_, 0, &descriptor)) return lastErrorStatus();
            firstNumber_ = descriptor.bInterfaceNumber;
        }
        if (*firstNumber_ == number) {
            target = first_;
            return WinUsbStatus::ok;
        }
        if (const auto known = associated_.find(number); known != associated_.end()) {
            target = known->second;
            return WinUsbStatus::ok;
        }
        // `index` is a position among the interfaces after the first, not an interface number. It
        // is wider than a byte so that it can pass 255 and end the loop.
        for (unsigned index = 0; index <= UCHAR_MAX; ++index) {
            WINUSB_INTERFACE_HANDLE other = nullptr;
            if (!WinUsb_GetAssociatedInterface(first_, static_cast<UCHAR>(index), &other)) {
                // Past the last interface: the device has no such interface.
                return GetLastError() == ERROR_NO_MORE_ITEMS ? WinUsbStatus::failed : lastErrorStatus();
            }
            USB_INTERFACE_DESCRIPTOR otherDescriptor{};
            if (!WinUsb_QueryInterfaceSettings(other, 0, &otherDescriptor)) {
                // Taken before WinUsb_Free, which may replace the last error. The handle is not in
                // the cache yet, so it has to be freed here.
                const WinUsbStatus status = lastErrorStatus();
                WinUsb_Free(other);
                return status;
            }
            // Handles passed on the way are kept as well: a first search for 2 on a device with
            // interfaces 0, 1 and 2 stores both 1 and 2, and the destructor frees them.
            const auto [kept, inserted] = associated_.emplace(otherDescriptor.bInterfaceNumber, other);
            // A number already in the map keeps its earlier handle. `kept` refers to the map's
            // entry either way, so the caller is not given the freed one.
            if (!inserted) WinUsb_Free(other);
            if (kept->first == number) {
                target = kept->second;
                return WinUsbStatus::ok;
            }
        }
        return WinUsbStatus::failed;
    }

    HANDLE file_;
    WINUSB_INTERFACE_HANDLE first_;
    // Empty until the first successful lookup has read it.
    std::optional<uint8_t> firstNumber_;
    // Keyed by interface number; first_ is kept apart, so the destructor does not free it twice.
    std::map<uint8_t, WINUSB_INTERFACE_HANDLE> associated_;
};

class SystemWinUsb final : public WinUsbSystem {
public:
    std::vector<WinUsbDeviceInfo> presentDevices() override {
        std::vector<WinUsbDeviceInfo> found;
        const DeviceInfoSet set;
        if (!set.valid()) return found;
        // The first failing index ends the list, whatever the error, and the devices found so far
        // are returned.
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA deviceInterface{};
            deviceInterface.cbSize = sizeof(deviceInterface);
            if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &usbDeviceInterface, index, &deviceInterface)) break;
            SP_DEVINFO_DATA device{};
            const std::wstring path = interfacePathOf(set.get(), deviceInterface, device);
            // An entry without a path could not be opened, and `device` is only filled when the
            // path was read. Other texts may be empty and the device is still listed.
            if (path.empty()) continue;
            found.push_back({utf8Of(path), utf8Of(instanceIdOf(set.get(), device)), locationOf(set.get(), device),
                             compatibleIdsOf(set.get(), device)});
        }
        return found;
    }

    WinUsbOpened open(const std::string& interfacePath) override {
        const std::wstring path = wideOf(interfacePath);
        // An empty or badly encoded path cannot name a device, so it is reported as gone without
        // asking the system.
        if (path.empty()) return {nullptr, WinUsbStatus::gone};
        // WinUsb_Initialize needs a file opened with FILE_FLAG_OVERLAPPED.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (file == INVALID_HANDLE_VALUE) return {nullptr, lastErrorStatus()};
        WINUSB_INTERFACE_HANDLE first = nullptr;
        if (!WinUsb_Initialize(file, &first)) {
            // No object owns the file yet, so it is closed here, after the error has been read.
            const WinUsbStatus status = lastErrorStatus();
            CloseHandle(file);
            return {nullptr, status};
        }
        return {std::make_unique<SystemWinUsbHandle>(file, first), WinUsbStatus::ok};
    }
};

}  // namespace

std::unique_ptr<WinUsbSystem> openWindowsUsbSystem() { return std::make_unique<SystemWinUsb>(); }

}  // namespace dfu
