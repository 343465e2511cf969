#pragma once
// The CRC of a DFU file suffix: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, no final inversion, over every byte before the CRC field.
#include <cstdint>
#include <span>

namespace dfu {

uint32_t suffixCrc(std::span<const uint8_t> bytes);

}  // namespace dfu
