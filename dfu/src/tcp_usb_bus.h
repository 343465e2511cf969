#pragma once
// The virtual USB bus reached over loopback TCP, for a program without Unix-domain
// sockets: a connection asks LIST for the attached devices, or OPEN <port> to become that
// device; then one message per request and one per answer, each the bus's own packet.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "dfu/usb_transport.h"
#include "platform/LoopbackAddress.h"

namespace dfu {

class TcpUsbBus final : public UsbBus {
public:
    explicit TcpUsbBus(platform::LoopbackAddress address) : address_(address) {}
    std::vector<std::string> ports() override;
    std::unique_ptr<UsbDevice> open(const std::string& portPath) override;
    // The bus names only ports, so a device counts as plugged in again when a listing
    // finds it after one that did not; one that leaves and returns between two listings
    // keeps its instance.
    std::vector<BusDevice> devices() override;
    OpenedDevice openDevice(const std::string& portPath) override;

private:
    std::vector<std::string> list();

    platform::LoopbackAddress address_;
    std::mutex mutex_;  // the bus is listed and opened from several threads
    std::set<std::string> lastListed_;
    std::map<std::string, unsigned> plugCount_;
};

}  // namespace dfu
