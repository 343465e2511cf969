#pragma once
// The virtual USB bus: a folder whose SOCK_SEQPACKET sockets "<port>.sock" are the
// attached devices; one packet per request, one per answer.
#include <string>

#include "dfu/usb_transport.h"

namespace dfu {

class VirtualUsbBus final : public UsbBus {
public:
    explicit VirtualUsbBus(std::string folder) : folder_(std::move(folder)) {}
    std::vector<std::string> ports() override;
    std::unique_ptr<UsbDevice> open(const std::string& portPath) override;
    // A socket made again (the device plugged in again) has another inode or change time.
    std::vector<BusDevice> devices() override;
    OpenedDevice openDevice(const std::string& portPath) override;

private:
    std::string folder_;
};

// The bus in `folder`; where the system has no such sockets (Windows), a bus without devices
// after a message on standard error that names the TCP form.
std::unique_ptr<UsbBus> openFolderBus(std::string folder);

}  // namespace dfu
