#include "dfu/usb_transport.h"

namespace dfu {

// A bus that knows nothing more than its ports: every device counts as plugged in once.
std::vector<BusDevice> UsbBus::devices() {
    std::vector<BusDevice> found;
    for (std::string& port : ports()) found.push_back({std::move(port), {}});
    return found;
}

OpenedDevice UsbBus::openDevice(const std::string& portPath) {
    std::unique_ptr<UsbDevice> device = open(portPath);
    const OpenFailure failure = device ? OpenFailure::none : OpenFailure::absent;
    return {std::move(device), failure};
}

}  // namespace dfu
