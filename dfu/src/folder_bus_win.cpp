// Windows has no sequenced-packet Unix-domain sockets: a bench bus there is reached over
// loopback TCP.
#include <iostream>

#include "virtual_usb_bus.h"

namespace dfu {
namespace {

class NoFolderBus final : public UsbBus {
public:
    std::vector<std::string> ports() override { return {}; }
    std::unique_ptr<UsbDevice> open(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<UsbBus> openFolderBus(std::string folder) {
    std::cerr << "VARDEX_USB_BUS: " << folder
              << " names a folder, which this system cannot serve as a USB bus; give the bench's bus as "
                 "tcp:127.0.0.1:PORT\n";
    return std::make_unique<NoFolderBus>();
}

}  // namespace dfu
