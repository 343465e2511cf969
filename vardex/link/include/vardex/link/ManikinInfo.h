#pragma once

#include <cstdint>
#include <string>

namespace vardex {

// One manikin found on a serial port: what it reported and where it is.
struct ManikinInfo {
    static constexpr std::int32_t kUnidentifiedVariant = 255;

    std::int32_t variantId = kUnidentifiedVariant;
    std::string modelName = "Not compatible";
    std::string modelSuffix;            // " (Error)" for an unknown device type
    std::string firmwareVersion;        // a.b.c.d; never empty in the manikin list
    std::string serialNumber;           // "0000000000": no valid serial; empty: no answer
    std::int32_t compressionCount = 0;  // -1: no count, or a count of 0
    std::int32_t ventilationCount = 0;  // -1 likewise
    bool canUpdateNeeded = false;
    std::string portPath;  // device node, e.g. /dev/ttyACM0

    bool operator==(const ManikinInfo&) const = default;
};

}  // namespace vardex
