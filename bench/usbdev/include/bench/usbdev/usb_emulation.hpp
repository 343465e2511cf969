#pragma once
// The bench's virtual USB bus as the kernel shows real devices: a umockdev testbed whose
// sysfs entries, uevents and /dev/bus/usb nodes follow the devices of the bus folder, and
// whose nodes answer libusb's usbfs ioctls by talking to those same devices. A program run
// under umockdev's preload with UMOCKDEV_DIR set (and VARDEX_USB_BUS unset) finds them
// through libusb. The process that runs it must itself run under the preload, or libusb
// never hears a device leave.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/core/result.hpp"

namespace bench {

struct UsbEmulationOptions {
    // How long a leaving device's sysfs entry is gone before udev's "remove" event
    // arrives, as on a PC where udev passes the kernel's event on a little later.
    uint32_t removeLagMs = 0;
};

struct UsbEmulationCounters {
    uint64_t requests = 0;    // control requests the devices answered
    uint64_t emptyReaps = 0;  // reaps that found no finished URB
};

class UsbEmulation {
public:
    // Mirrors the devices of `busFolder` (a bench's VARDEX_USB_BUS folder) from now on.
    static Result<std::unique_ptr<UsbEmulation>> start(const std::filesystem::path& busFolder,
                                                       const UsbEmulationOptions& options = {});
    UsbEmulation(const UsbEmulation&) = delete;
    UsbEmulation& operator=(const UsbEmulation&) = delete;
    // Takes the testbed down and removes its folder.
    ~UsbEmulation();

    // The testbed's folder: the value of UMOCKDEV_DIR for programs run under the preload.
    const std::filesystem::path& root() const;
    // The sysfs directory of the device at a port path ("1-1"), absent while none is there.
    std::filesystem::path deviceDirectory(const std::string& portPath) const;
    // The device node of the device at a port path, empty while none is there.
    std::filesystem::path deviceNode(const std::string& portPath) const;
    UsbEmulationCounters counters() const;

    struct Parts;

private:
    explicit UsbEmulation(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench
