/*
 * Computes a 16-bit checksum: calcCrc feeds the bytes in order through crcUpdate, which changes
 * crc in place. The ASCII digits 123456789 give 0x29B1, and a length of 0 gives 0xFFFF.
 */
#include "CrcCcitt.h"

void CRC_CCITT::crcUpdate(uint16_t& crc, uint8_t byte) {
    // Byte-swap form: one step per byte without a lookup table.
    uint16_t value = static_cast<uint16_t>((crc >> 8) | (crc << 8));
    value ^= byte;
    value ^= static_cast<uint16_t>((value & 0xFFu) >> 4);
    value ^= static_cast<uint16_t>(value << 12);
    value ^= static_cast<uint16_t>((value & 0xFFu) << 5);
    crc = value;
}

uint16_t CRC_CCITT::calcCrc(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crcUpdate(crc, bytes[i]);
    }
    return crc;
}
