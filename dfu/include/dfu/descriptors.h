#pragma once
// USB descriptors a DFU host needs: the device descriptor, the interfaces and alternate
// settings of the configuration, the DFU functional descriptor, and string descriptors.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dfu/result.h"
#include "dfu/usb_transport.h"

namespace dfu {

struct DeviceDescriptor {
    std::array<uint8_t, 18> bytes{};

    uint16_t vendorId() const { return word(8); }
    uint16_t productId() const { return word(10); }
    uint16_t release() const { return word(12); }
    uint8_t productString() const { return bytes[15]; }
    uint8_t serialString() const { return bytes[16]; }

private:
    uint16_t word(size_t at) const { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
};

struct DfuFunctionalDescriptor {
    std::array<uint8_t, 9> bytes{};

    uint8_t attributes() const { return bytes[2]; }
    uint16_t detachTimeout() const { return word(3); }
    uint16_t transferSize() const { return word(5); }
    uint16_t dfuVersion() const { return word(7); }

private:
    uint16_t word(size_t at) const { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
};

struct InterfaceDescriptor {
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    uint8_t stringIndex = 0;

    bool isDfu() const { return interfaceClass == 0xFE && interfaceSubClass == 0x01; }
    bool isDfuMode() const { return isDfu() && interfaceProtocol == 0x02; }
};

struct ConfigurationInfo {
    std::vector<InterfaceDescriptor> interfaces;
    std::optional<DfuFunctionalDescriptor> dfuFunctional;
};

// Walks a configuration descriptor with everything below it; refuses a malformed one.
Result<ConfigurationInfo> parseConfiguration(std::span<const uint8_t> bytes);
// UTF-16LE string descriptor to UTF-8.
Result<std::string> parseStringDescriptor(std::span<const uint8_t> bytes);

// Reads descriptors from an open device with standard GET_DESCRIPTOR requests.
Result<DeviceDescriptor> readDeviceDescriptor(UsbDevice& device);
Result<ConfigurationInfo> readConfiguration(UsbDevice& device);
Result<std::string> readString(UsbDevice& device, uint8_t index);

}  // namespace dfu
