/*
 * Chooses which USB bus the program talks to. The environment comes first: a setting that starts
 * with tcp: leads to a loopback connection, any other is taken as a folder of virtual devices, and
 * with none the platform's real hardware is used. Two further functions open a virtual bus
 * straight from their argument, without a look at the environment.
 */
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "dfu/usb_transport.h"
#include "platform/LoopbackAddress.h"
#include "platform_bus.h"
#include "tcp_usb_bus.h"
#include "virtual_usb_bus.h"

namespace dfu {
namespace {

// The bus of a setting that names no usable bus: no device is ever attached.
class NoDeviceBus final : public UsbBus {
public:
    std::vector<std::string> ports() override { return {}; }
    std::unique_ptr<UsbDevice> open(const std::string&) override { return nullptr; }
};

std::unique_ptr<UsbBus> openAnnouncedLoopbackBus(std::string_view setting) {
    platform::Expected<platform::LoopbackAddress> address = platform::parseLoopbackAddress(setting);
    if (!address) {
        std::cerr << "VARDEX_USB_BUS: " << address.error().message
                  << "; no USB device can be reached until it names the bench's bus, for example "
                     "tcp:127.0.0.1:5000.\n";
        // A bad address yields an empty bus and not the platform's, so a mistyped bench setting
        // does not end up driving real hardware.
        return std::make_unique<NoDeviceBus>();
    }
    return std::make_unique<TcpUsbBus>(*address);
}

}  // namespace

std::unique_ptr<UsbBus> openSystemBus() {
    if (const char* setting = std::getenv("VARDEX_USB_BUS"); setting != nullptr) {
        if (std::string_view(setting).starts_with("tcp:")) return openAnnouncedLoopbackBus(setting);
        return openFolderBus(setting);
    }
    return openPlatformBus();
}

}  // namespace dfu

namespace dfu {

std::unique_ptr<UsbBus> openVirtualBus(std::string folder) { return openFolderBus(std::move(folder)); }

std::unique_ptr<UsbBus> openLoopbackBus(const std::string& address) {
    platform::Expected<platform::LoopbackAddress> parsed = platform::parseLoopbackAddress(address);
    // Here a bad address gives the caller null and no message, unlike the environment's path
    // above.
    if (!parsed) return nullptr;
    return std::make_unique<TcpUsbBus>(*parsed);
}

}  // namespace dfu
