/*
 * Computes the checksum one byte at a time from a table built at compile time.
 */
#include "bls2010/Crc16.h"

#include <array>

namespace bls_2010 {
namespace {

constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit) {
            // For byte 1, seven shifts take 0x0100 to 0x8000 and the eighth applies the
            // polynomial, leaving 0x1021 after the cast.
            crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1;
        }
        table[byte] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    unsigned crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc = ((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFFu]) & 0xFFFFu;
    }
    return static_cast<std::uint16_t>(crc);
}

}  // namespace bls_2010
