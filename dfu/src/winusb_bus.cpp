/*
 * Offers the devices that Windows reports as a USB bus. Listing and opening ask the system object
 * again on each call, so no list is kept between them, and the location string serves as port path
 * in both. An open looks the path up, takes the handle and sets its time-out before the device
 * object is handed out; from then on transfers go through that handle, and WinUsbStatus values are
 * mapped to the bus's own codes.
 */
#include "winusb_bus.h"

#include <algorithm>
#include <cctype>

namespace dfu {
namespace {

std::string upperCase(std::string text) {
    // toupper is undefined for most negative values, which a plain char above 127 can become,
    // hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The system names a device with a DFU interface "USB\Class_FE&SubClass_01..." among
// its compatible ids. Without any, it cannot tell; the device is listed and the
// caller's own descriptor reading decides.
bool mayHaveDfuInterface(const WinUsbDeviceInfo& device) {
    if (device.compatibleIds.empty()) return true;
    return std::any_of(device.compatibleIds.begin(), device.compatibleIds.end(), [](const std::string& id) {
        // Ids are compared in upper case, so "USB\Class_fe&SubClass_01&Prot_02" matches as well.
        return upperCase(id).find("CLASS_FE&SUBCLASS_01") != std::string::npos;
    });
}

TransferStatus transferStatusOf(WinUsbStatus status) {
    switch (status) {
        case WinUsbStatus::ok:
            return TransferStatus::ok;
        case WinUsbStatus::stall:
            return TransferStatus::stall;
        case WinUsbStatus::gone:
            return TransferStatus::gone;
        default:
            return TransferStatus::failed;
    }
}

// Why an open did not give a device.
OpenFailure openFailureOf(WinUsbStatus status) {
    switch (status) {
        case WinUsbStatus::accessDenied:
            return OpenFailure::accessDenied;
        case WinUsbStatus::gone:
            // A device that leaves between the listing and the open is reported as if it had not
            // been there.
            return OpenFailure::absent;
        default:
            return OpenFailure::failed;
    }
}

class WinUsbDevice final : public UsbDevice {
public:
    explicit WinUsbDevice(std::unique_ptr<WinUsbHandle> handle) : handle_(std::move(handle)) {}

    TransferResult control(const SetupPacket& setup, std::span<const uint8_t> out) override {
        std::vector<uint8_t> buffer(setup.length);
        if (!setup.deviceToHost())
            std::copy_n(out.begin(), std::min<size_t>(out.size(), buffer.size()), buffer.begin());
        const WinUsbTransfer done = handle_->controlTransfer(setup, buffer);
        if (done.status != WinUsbStatus::ok) return {transferStatusOf(done.status), {}};
        // More than was asked for is not an answer to trust.
        if (done.transferred > buffer.size()) return {TransferStatus::failed, {}};
        if (!setup.deviceToHost()) return {TransferStatus::ok, {}};
        // A device may answer with less: 64 bytes asked for and 18 received leave a vector of 18.
        buffer.resize(done.transferred);
        return {TransferStatus::ok, std::move(buffer)};
    }

    TransferStatus selectAlternate(uint8_t interfaceNumber, uint8_t alternate) override {
        return transferStatusOf(handle_->setAlternateSetting(interfaceNumber, alternate));
    }

private:
    std::unique_ptr<WinUsbHandle> handle_;
};

}  // namespace

std::vector<BusDevice> WinUsbBus::devices() {
    std::vector<BusDevice> found;
    for (WinUsbDeviceInfo& device : system_->presentDevices()) {
        // Without a location a device has no port path, so no caller could open it.
        if (device.location.empty() || !mayHaveDfuInterface(device)) continue;
        found.push_back({std::move(device.location), std::move(device.instanceId)});
    }
    std::sort(found.begin(), found.end(),
              [](const BusDevice& a, const BusDevice& b) { return a.portPath < b.portPath; });
    return found;
}

std::vector<std::string> WinUsbBus::ports() {
    std::vector<std::string> found;
    for (BusDevice& device : devices()) found.push_back(std::move(device.portPath));
    return found;
}

// Lists the devices that have a location with no look at their compatible ids, so one that Windows
// reports without a DFU interface shows up here but not in ports().
std::vector<std::string> WinUsbBus::attachedPorts() {
    std::vector<std::string> found;
    for (WinUsbDeviceInfo& device : system_->presentDevices()) {
        if (!device.location.empty()) found.push_back(std::move(device.location));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::unique_ptr<UsbDevice> WinUsbBus::open(const std::string& portPath) { return openDevice(portPath).device; }

OpenedDevice WinUsbBus::openDevice(const std::string& portPath) {
    if (portPath.empty()) return {nullptr, OpenFailure::absent};
    // No check for a DFU interface is made here: a path from attachedPorts() is looked up just the
    // same.
    for (const WinUsbDeviceInfo& device : system_->presentDevices()) {
        if (device.location != portPath) continue;
        WinUsbOpened opened = system_->open(device.interfacePath);
        // An ok status without a handle also ends as failed, by the default case of openFailureOf.
        if (opened.status != WinUsbStatus::ok || !opened.handle) return {nullptr, openFailureOf(opened.status)};
        // Without its time-out a transfer to a hung device would wait for ever.
        const WinUsbStatus timeout = opened.handle->setControlTimeout(controlTimeoutMs);
        if (timeout != WinUsbStatus::ok) {
            return {nullptr, timeout == WinUsbStatus::gone ? OpenFailure::absent : OpenFailure::failed};
        }
        return {std::make_unique<WinUsbDevice>(std::move(opened.handle)), OpenFailure::none};
    }
    return {nullptr, OpenFailure::absent};
}

}  // namespace dfu
