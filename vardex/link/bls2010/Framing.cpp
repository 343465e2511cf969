/*
 * Builds the frames that FrameReceiver takes apart, joining message and CRC in a stack buffer so
 * that both are encoded together.
 */
#include "bls2010/Framing.h"

#include <array>

#include "bls2010/Cobs.h"
#include "bls2010/Crc16.h"

namespace bls_2010 {

bool encodeFrame(std::span<const std::uint8_t> message, std::vector<std::uint8_t>& frame) {
    if (message.empty() || message.size() > kMaxMessageSize) {
        return false;
    }
    std::array<std::uint8_t, kMaxMessageSize + 2> withCrc{};
    std::copy(message.begin(), message.end(), withCrc.begin());
    const std::uint16_t crc = crc16(message);
    withCrc[message.size()] = static_cast<std::uint8_t>(crc & 0xFF);
    withCrc[message.size() + 1] = static_cast<std::uint8_t>(crc >> 8);
    // COBS output contains no zero byte, so these two zeros mark the frame's ends unambiguously.
    frame.push_back(0);
    cobsEncode(std::span(withCrc.data(), message.size() + 2), frame);
    frame.push_back(0);
    return true;
}

}  // namespace bls_2010
