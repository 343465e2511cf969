// CRC-16/CCITT-FALSE of the proxy's serial messages.
#pragma once

#include <cstddef>
#include <cstdint>

class CRC_CCITT {
public:
    // One step of the checksum (polynomial 0x1021, not reflected), table-free.
    static void crcUpdate(uint16_t& crc, uint8_t byte);
    // Checksum of `length` bytes, starting at 0xFFFF, no final XOR.
    static uint16_t calcCrc(const uint8_t* bytes, size_t length);
};
