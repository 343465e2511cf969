#pragma once
// The narrow seam between DFU and USB: a bus lists devices by port path and opens them;
// an open device carries control transfers. The libusb and WinUSB backends and the
// virtual bus all sit behind it, so nothing above knows which one runs.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dfu {

struct SetupPacket {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;

    bool deviceToHost() const { return (requestType & 0x80) != 0; }
    // The 8 bytes on the wire: the last three fields little-endian.
    std::array<uint8_t, 8> bytes() const {
        return {requestType,
                request,
                static_cast<uint8_t>(value & 0xFF),
                static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(index & 0xFF),
                static_cast<uint8_t>(index >> 8),
                static_cast<uint8_t>(length & 0xFF),
                static_cast<uint8_t>(length >> 8)};
    }
};

// A request as the virtual buses carry it: the setup bytes, then for a host-to-device
// request its data.
inline std::vector<uint8_t> requestPacket(const SetupPacket& setup, std::span<const uint8_t> out) {
    const std::array<uint8_t, 8> head = setup.bytes();
    std::vector<uint8_t> packet(head.begin(), head.end());
    if (!setup.deviceToHost()) packet.insert(packet.end(), out.begin(), out.end());
    return packet;
}

enum class TransferStatus { ok, stall, gone, failed };

struct TransferResult {
    TransferStatus status = TransferStatus::failed;
    std::vector<uint8_t> data;  // device-to-host data on success

    bool ok() const { return status == TransferStatus::ok; }
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // One control transfer on endpoint 0. `out` carries the host-to-device data.
    virtual TransferResult control(const SetupPacket& setup, std::span<const uint8_t> out) = 0;
    // Selects an alternate setting of an interface (SET_INTERFACE), claiming it first
    // where the backend needs that.
    virtual TransferStatus selectAlternate(uint8_t interfaceNumber, uint8_t alternate) = 0;
};

// One attached device as the bus lists it, without talking to it. `instance` changes when
// a device is plugged in again at the same port; empty when the bus cannot tell.
struct BusDevice {
    std::string portPath;
    std::string instance;

    bool operator==(const BusDevice&) const = default;
};

// Why a device could not be opened.
enum class OpenFailure { none, absent, accessDenied, failed };

struct OpenedDevice {
    std::unique_ptr<UsbDevice> device;
    OpenFailure failure = OpenFailure::absent;
};

class UsbBus {
public:
    virtual ~UsbBus() = default;
    // Port paths ("1-4", "1-4.2") of the attached devices, in byte order. A bus may leave out
    // devices that cannot be DFU devices (the system bus lists only those with a DFU interface).
    virtual std::vector<std::string> ports() = 0;
    // Port paths of every attached device, whatever its class: a board back in its
    // application re-enumerates without a DFU interface.
    virtual std::vector<std::string> attachedPorts() { return ports(); }
    // Null when the device is not there (any more).
    virtual std::unique_ptr<UsbDevice> open(const std::string& portPath) = 0;
    // The attached devices in port order, from what the system already knows about them.
    virtual std::vector<BusDevice> devices();
    // Like `open`, and says why it failed.
    virtual OpenedDevice openDevice(const std::string& portPath);
};

// The bus of this process: the virtual bus in $VARDEX_USB_BUS when that is set (a folder,
// or tcp:127.x.x.x:PORT; a malformed address is reported on standard error and gives a bus
// without devices), else libusb. Null only when libusb cannot start.
std::unique_ptr<UsbBus> openSystemBus();

}  // namespace dfu

namespace dfu {

// The virtual bus in a given folder, whatever the environment says.
std::unique_ptr<UsbBus> openVirtualBus(std::string folder);
// The virtual bus over loopback TCP at "tcp:127.x.x.x:PORT", whatever the environment
// says; null when the text is no such address.
std::unique_ptr<UsbBus> openLoopbackBus(const std::string& address);

}  // namespace dfu
