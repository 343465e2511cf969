#pragma once
// Real hardware through libusb. It lists only devices with a DFU interface: nothing
// else concerns a DFU host, and opening other devices needs rights it may not have.
#include <memory>

#include "dfu/usb_transport.h"

struct libusb_context;

namespace dfu {

class LibusbBus final : public UsbBus {
public:
    // Null when libusb cannot start.
    static std::unique_ptr<LibusbBus> create();
    std::vector<std::string> ports() override;
    std::vector<std::string> attachedPorts() override;
    std::unique_ptr<UsbDevice> open(const std::string& portPath) override;
    // The instance is the bus and device address, which every new enumeration changes.
    std::vector<BusDevice> devices() override;
    OpenedDevice openDevice(const std::string& portPath) override;

private:
    explicit LibusbBus(std::shared_ptr<libusb_context> context) : context_(std::move(context)) {}
    std::shared_ptr<libusb_context> context_;
};

}  // namespace dfu
