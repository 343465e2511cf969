/*
 * Turns a message into a line frame and back: the CRC is appended low byte first, the result is
 * COBS-stuffed so that it holds no zero, and a zero is put on both sides. Decoding expects the run
 * without those zeros and undoes the steps in reverse.
 */
#include "bench/core/line_codec.hpp"

#include "bench/core/cobs.hpp"
#include "bench/core/crc16.hpp"

namespace bench {

std::vector<std::uint8_t> encodeLineFrame(std::span<const std::uint8_t> message) {
    std::vector<std::uint8_t> withCrc(message.begin(), message.end());
    const std::uint16_t crc = crc16CcittFalse(message);
    withCrc.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    withCrc.push_back(static_cast<std::uint8_t>(crc >> 8));
    std::vector<std::uint8_t> frame;
    frame.reserve(withCrc.size() + withCrc.size() / 254 + 4);
    frame.push_back(0);
    const std::vector<std::uint8_t> encoded = cobsEncode(withCrc);
    frame.insert(frame.end(), encoded.begin(), encoded.end());
    frame.push_back(0);
    return frame;
}

Result<std::vector<std::uint8_t>> decodeLineFrame(std::span<const std::uint8_t> run) {
    auto decoded = cobsDecode(run);
    if (!decoded) {
        return fail("invalid byte stuffing");
    }
    std::vector<std::uint8_t>& bytes = *decoded;
    // Two CRC bytes need at least one message byte before them: 03 11 22 unstuffs to 11 22 and
    // stops here.
    if (bytes.size() < 3) {
        return fail("frame too short");
    }
    const std::size_t size = bytes.size() - 2;
    // The bytes E7 59 give 0x59E7.
    const auto received = static_cast<std::uint16_t>(bytes[size] | (bytes[size + 1] << 8));
    bytes.resize(size);
    if (crc16CcittFalse(bytes) != received) {
        return fail("CRC mismatch");
    }
    return std::move(bytes);
}

}  // namespace bench
