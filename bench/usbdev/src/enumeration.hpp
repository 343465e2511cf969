#pragma once
// What a USB host reads from a new device before it shows it in sysfs: the device and
// configuration descriptors and the strings they name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct EnumeratedDevice {
    std::vector<uint8_t> deviceDescriptor;         // 18 bytes
    std::vector<uint8_t> configurationDescriptor;  // with every interface and class descriptor
    std::string manufacturer, product, serial;     // empty when the device names none

    uint16_t vendorId() const { return word(8); }
    uint16_t productId() const { return word(10); }
    uint16_t release() const { return word(12); }

private:
    uint16_t word(size_t at) const {
        return static_cast<uint16_t>(deviceDescriptor[at] | (deviceDescriptor[at + 1] << 8));
    }
};

// Reads the device behind a socket of the virtual bus. Nothing when it does not answer as
// a USB device does (it left again, or its descriptors are malformed).
std::optional<EnumeratedDevice> enumerate(const std::string& socketPath);

}  // namespace bench
