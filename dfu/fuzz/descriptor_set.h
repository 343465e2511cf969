#pragma once
// A device's descriptors as it sends them, back to back: the device descriptor (its
// bLength bytes), the configuration with everything it holds (its wTotalLength bytes),
// then string descriptors 0, 1, 2... (each its bLength bytes). Shared by the fuzz target
// and the test that keeps its seeds valid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dfu/testing/scripted_bus.h"

namespace dfu::fuzz {

inline testing::DescriptorTable descriptorSet(std::span<const uint8_t> bytes) {
    const auto take = [&bytes](size_t length) {
        const auto part = bytes.first(std::min(length, bytes.size()));
        bytes = bytes.subspan(part.size());
        return std::vector<uint8_t>(part.begin(), part.end());
    };
    testing::DescriptorTable table;
    table.device = take(bytes.empty() ? 0 : bytes[0]);
    table.configuration = take(bytes.size() < 4 ? bytes.size() : size_t{bytes[2]} | size_t{bytes[3]} << 8);
    for (unsigned index = 0; !bytes.empty() && index <= 0xFF; ++index) {
        // A descriptor too short to hold its own length still takes its byte.
        table.strings[static_cast<uint8_t>(index)] = take(std::max<size_t>(bytes[0], 1));
    }
    return table;
}

}  // namespace dfu::fuzz
