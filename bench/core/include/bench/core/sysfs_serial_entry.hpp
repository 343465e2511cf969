#pragma once

#include <filesystem>
#include <string>

#include "bench/core/result.hpp"
#include "bench/core/usb_identity.hpp"

namespace bench {

class BenchRoot;

// The sysfs side of one USB serial port: the USB device directory with its id files and
// CDC ACM interface, and, while the port is present, the tty entry and the device link.
class SysfsSerialEntry {
public:
    // usbIndex n gives devices/usb1/1-n; ttyIndex k gives ttyACMk.
    static Result<SysfsSerialEntry> create(const BenchRoot& root, const UsbIdentity& identity, int usbIndex,
                                           int ttyIndex);

    SysfsSerialEntry(SysfsSerialEntry&& other) noexcept;
    SysfsSerialEntry& operator=(SysfsSerialEntry&& other) noexcept;
    SysfsSerialEntry(const SysfsSerialEntry&) = delete;
    SysfsSerialEntry& operator=(const SysfsSerialEntry&) = delete;
    ~SysfsSerialEntry();

    // Creates class/tty/ttyACMk/device and the device link to the given terminal.
    Status showTty(const std::filesystem::path& terminal);
    // Removes both again; the USB device directory stays.
    void hideTty() noexcept;

    const std::filesystem::path& devicePath() const { return devicePath_; }
    const std::filesystem::path& usbDeviceDirectory() const { return usbDevice_; }
    const std::string& ttyName() const { return ttyName_; }

private:
    SysfsSerialEntry(std::filesystem::path usbDevice, std::filesystem::path ttyEntry, std::filesystem::path devicePath,
                     std::string ttyName, std::string usbName);
    void removeAll() noexcept;

    std::filesystem::path usbDevice_;
    std::filesystem::path ttyEntry_;
    std::filesystem::path devicePath_;
    std::string ttyName_;
    std::string usbName_;
    bool active_ = false;
};

}  // namespace bench
