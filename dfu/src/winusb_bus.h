#pragma once
// Real hardware on Windows, through WinUSB. A device's port path is the location text
// the system gives its device node ("Port_#0004.Hub_#0001"), which is what the serial
// side knows about the same board. The DFU list comes from the compatible ids the
// system derived from the descriptors: listing never opens a device, and a device
// busy with an operation (WinUSB opens are exclusive) stays listed.
#include <memory>

#include "dfu/usb_transport.h"
#include "winusb_system.h"

namespace dfu {

class WinUsbBus final : public UsbBus {
public:
    // Every transfer on the default pipe gives up after this.
    static constexpr uint32_t controlTimeoutMs = 5000;

    explicit WinUsbBus(std::unique_ptr<WinUsbSystem> system) : system_(std::move(system)) {}
    std::vector<std::string> ports() override;
    std::vector<std::string> attachedPorts() override;
    std::unique_ptr<UsbDevice> open(const std::string& portPath) override;
    // The instance is the system's device instance id.
    std::vector<BusDevice> devices() override;
    OpenedDevice openDevice(const std::string& portPath) override;

private:
    std::unique_ptr<WinUsbSystem> system_;
};

}  // namespace dfu
