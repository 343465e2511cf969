/*
 * Translates between CAN frames and the byte messages of the host line: a 9-byte header, then up
 * to 8 data bytes. Parsing takes one message kind and returns nothing for a malformed message,
 * while encoding writes the other kind. Both carry the identifier little-endian, with bit 31
 * marking an extended frame.
 */
#include "bench/can/proxy_message.hpp"

namespace bench {
namespace {

constexpr std::size_t kHeaderSize = 9;  // kind, 3 spare bytes, identifier, length
constexpr std::uint32_t kExtendedFlag = 0x80000000;

}  // namespace

std::optional<CanFrame> parseHostFrameMessage(std::span<const std::uint8_t> message) {
    // The size is tested first because the kind and the length at index 8 are read from the
    // message.
    if (message.size() < kHeaderSize || message[0] != kHostFrameKind) {
        return std::nullopt;
    }
    const std::uint8_t length = message[8];
    // The size must match exactly: length 2 needs 11 bytes, no more and no fewer.
    if (length > 8 || message.size() != kHeaderSize + length) {
        return std::nullopt;
    }
    const std::uint32_t identifier =
        static_cast<std::uint32_t>(message[4]) | static_cast<std::uint32_t>(message[5]) << 8 |
        static_cast<std::uint32_t>(message[6]) << 16 | static_cast<std::uint32_t>(message[7]) << 24;
    CanFrame frame;
    frame.extended = (identifier & kExtendedFlag) != 0;
    frame.id = identifier & kExtendedIdMask;
    frame.length = length;
    for (std::size_t i = 0; i < length; ++i) {
        frame.data[i] = message[kHeaderSize + i];
    }
    return frame;
}

std::vector<std::uint8_t> encodeProxyFrameMessage(const CanFrame& frame) {
    const std::uint32_t identifier = (frame.id & kExtendedIdMask) | (frame.extended ? kExtendedFlag : 0);
    std::vector<std::uint8_t> message;
    message.reserve(kHeaderSize + frame.length);
    message.push_back(kProxyFrameKind);
    // Only the kind is in the vector so far, so this appends the three spare zero bytes.
    message.resize(4, 0);
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<std::uint8_t>(identifier >> shift));
    }
    message.push_back(frame.length);
    for (std::uint8_t byte : frame.payload()) {
        message.push_back(byte);
    }
    return message;
}

}  // namespace bench
