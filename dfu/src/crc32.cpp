/*
 * Computes a reflected CRC-32 one byte at a time with a table built at compile time.
 */
#include "dfu/crc32.h"

#include <array>

namespace dfu {
namespace {

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> table = makeTable();

}  // namespace

// Starts from all ones and skips the usual final inversion, so empty input gives 0xFFFFFFFF.
uint32_t suffixCrc(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc;
}

}  // namespace dfu
