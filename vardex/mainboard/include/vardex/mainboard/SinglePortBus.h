#pragma once
// The USB bus as one manikin's upgrade sees it: only the device on its physical port.
// Boot loaders of the same model carry the same ids and may carry the same serial, so
// their interface paths can be equal; a device found by path must come from this port.
#include <memory>
#include <string>
#include <vector>

#include "dfu/usb_transport.h"

namespace vardex {

class SinglePortBus final : public dfu::UsbBus {
public:
    explicit SinglePortBus(std::shared_ptr<dfu::UsbBus> bus) : bus_(std::move(bus)) {}

    // Empty: every port. Set before any device is opened through this bus.
    void restrictTo(std::string portPath) { port_ = std::move(portPath); }
    const std::string& port() const { return port_; }

    std::vector<std::string> ports() override;
    std::vector<std::string> attachedPorts() override;
    std::unique_ptr<dfu::UsbDevice> open(const std::string& portPath) override;
    std::vector<dfu::BusDevice> devices() override;
    dfu::OpenedDevice openDevice(const std::string& portPath) override;

private:
    bool allowed(const std::string& portPath) const { return port_.empty() || portPath == port_; }

    std::shared_ptr<dfu::UsbBus> bus_;
    std::string port_;
};

}  // namespace vardex
