#pragma once
// The manikin's application on the virtual USB bus: the device a board re-enumerates as
// when it leaves its boot loader for its application, under the same port path. It has
// the manikin's own USB ids and no DFU interface, and answers GET_DESCRIPTOR only, so a
// host sees something come back on the port without taking it for a boot loader.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/core/event_loop.hpp"
#include "bench/core/result.hpp"
#include "bench/core/unique_fd.hpp"
#include "bench/core/usb_identity.hpp"

namespace bench {

class ApplicationUsbDevice {
public:
    // The device's socket is "<usbFolder>/<portPath>.sock". Lives on the loop's thread.
    ApplicationUsbDevice(EventLoop& loop, std::string usbFolder, const std::string& portPath, UsbIdentity identity);
    ApplicationUsbDevice(const ApplicationUsbDevice&) = delete;
    ApplicationUsbDevice& operator=(const ApplicationUsbDevice&) = delete;
    ~ApplicationUsbDevice();

    Status plug();
    // Removes the socket and closes every connection.
    void unplug();
    bool plugged() const { return listener_.valid(); }

    // The answer to one request packet: a status byte, then the data of a descriptor.
    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& request) const;

private:
    void accept();
    void serve(int connection);

    EventLoop& loop_;
    std::string socketPath_;
    UsbIdentity identity_;
    UniqueFd listener_;
    EventLoop::Watch listenerWatch_;
    std::map<int, std::pair<UniqueFd, EventLoop::Watch>> connections_;
};

}  // namespace bench
