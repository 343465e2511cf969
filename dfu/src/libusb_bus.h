#pragma once
// Real hardware through libusb.
#include <memory>

#include "dfu/usb_transport.h"

struct libusb_context;

namespace dfu {

class LibusbBus final : public UsbBus {
public:
    // Null when libusb cannot start.
    static std::unique_ptr<LibusbBus> create();
    std::vector<std::string> ports() override;
    std::unique_ptr<UsbDevice> open(const std::string& portPath) override;

private:
    explicit LibusbBus(std::shared_ptr<libusb_context> context) : context_(std::move(context)) {}
    std::shared_ptr<libusb_context> context_;
};

}  // namespace dfu
