/*
 * Wraps another bus and lets through only the ports that allowed() accepts. Listings are fetched
 * in full and then filtered; a refused port is turned away before the wrapped bus is asked to open
 * it.
 */
#include "vardex/mainboard/SinglePortBus.h"

#include <algorithm>

namespace vardex {

std::vector<std::string> SinglePortBus::ports() {
    std::vector<std::string> listed = bus_->ports();
    std::erase_if(listed, [this](const std::string& port) { return !allowed(port); });
    return listed;
}

std::vector<std::string> SinglePortBus::attachedPorts() {
    std::vector<std::string> listed = bus_->attachedPorts();
    std::erase_if(listed, [this](const std::string& port) { return !allowed(port); });
    return listed;
}

std::unique_ptr<dfu::UsbDevice> SinglePortBus::open(const std::string& portPath) {
    return allowed(portPath) ? bus_->open(portPath) : nullptr;
}

std::vector<dfu::BusDevice> SinglePortBus::devices() {
    std::vector<dfu::BusDevice> listed = bus_->devices();
    std::erase_if(listed, [this](const dfu::BusDevice& device) { return !allowed(device.portPath); });
    return listed;
}

dfu::OpenedDevice SinglePortBus::openDevice(const std::string& portPath) {
    // A refused port is reported as absent and not as denied, so the caller treats it as if
    // nothing were plugged in there.
    if (!allowed(portPath)) return {nullptr, dfu::OpenFailure::absent};
    return bus_->openDevice(portPath);
}

}  // namespace vardex
