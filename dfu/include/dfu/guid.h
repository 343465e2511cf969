#pragma once
// Interface class identifiers: DFU-mode devices and devices running their application
// with a DFU run-time interface. Interface paths end in one of them.
#include <array>
#include <cstdint>
#include <string>

namespace dfu {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    bool operator==(const Guid&) const = default;
};

inline constexpr Guid dfuInterfaceGuid{0x3FE809AB, 0xFB91, 0x4CB5, {0xA6, 0x43, 0x69, 0x67, 0x0D, 0x52, 0x36, 0x6E}};
inline constexpr Guid applicationInterfaceGuid{
    0xCB979912, 0x5029, 0x420A, {0xAE, 0xB1, 0x34, 0xFC, 0x0A, 0x7D, 0x57, 0x26}};

// "{3FE809AB-FB91-4CB5-A643-69670D52366E}"; lower case when asked, as in interface paths.
std::string formatGuid(const Guid& guid, bool lowerCase = false);

}  // namespace dfu
