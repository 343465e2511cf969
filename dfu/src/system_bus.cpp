#include <cstdlib>

#include "dfu/usb_transport.h"
#include "platform_bus.h"
#include "virtual_usb_bus.h"

namespace dfu {

std::unique_ptr<UsbBus> openSystemBus() {
    if (const char* folder = std::getenv("VARDEX_USB_BUS"); folder != nullptr) {
        return std::make_unique<VirtualUsbBus>(folder);
    }
    return openPlatformBus();
}

}  // namespace dfu

namespace dfu {

std::unique_ptr<UsbBus> openVirtualBus(std::string folder) {
    return std::make_unique<VirtualUsbBus>(std::move(folder));
}

}  // namespace dfu
