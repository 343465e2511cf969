/*
 * Messages are framed for a byte stream and cut out of it again, however the bytes were split on
 * the way.
 */
#include "bus_message_stream.hpp"

namespace bench {

// A body of 300 bytes is preceded by 0x2C, 0x01.
bool appendBusMessage(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> body) {
    if (body.size() > kLargestBusMessage) return false;
    out.push_back(static_cast<std::uint8_t>(body.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.insert(out.end(), body.begin(), body.end());
    return true;
}

std::optional<std::vector<std::uint8_t>> BusMessageStream::next() {
    if (pending_.size() < 2) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(pending_[0] | (pending_[1] << 8));
    // Nothing is consumed until the whole body is there, so the length is simply read again next
    // time.
    if (pending_.size() < 2 + length) return std::nullopt;
    std::vector<std::uint8_t> body(pending_.begin() + 2, pending_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    pending_.erase(pending_.begin(), pending_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    return body;
}

}  // namespace bench
