/*
 * Builds and reads length-prefixed messages: a reader's caller fills space(), reports the byte
 * count to received(), and repeats until the state is no longer incomplete.
 */
#include "bus_message.h"

namespace dfu {

std::optional<std::vector<uint8_t>> frameBusMessage(std::span<const uint8_t> body) {
    if (body.size() > largestBusMessage) return std::nullopt;
    std::vector<uint8_t> message{static_cast<uint8_t>(body.size() & 0xFF), static_cast<uint8_t>(body.size() >> 8)};
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

std::span<uint8_t> BusMessageReader::space() {
    if (state_ != State::incomplete) return {};
    if (!haveLength_) return std::span<uint8_t>(length_).subspan(filled_);
    return std::span<uint8_t>(body_).subspan(filled_);
}

BusMessageReader::State BusMessageReader::received(std::size_t count) {
    if (state_ != State::incomplete) return state_;
    filled_ += count;
    if (!haveLength_) {
        if (filled_ < sizeof(length_)) return state_;
        // The low byte comes first: bytes 2C 01 mean 0x012C, or 300.
        const std::size_t length = static_cast<std::size_t>(length_[0] | (length_[1] << 8));
        if (length > maximumLength_) return state_ = State::tooLong;
        haveLength_ = true;
        body_.resize(length);
        filled_ = 0;
    }
    // A length of zero is complete here at once, as no body bytes are awaited.
    if (filled_ == body_.size()) state_ = State::complete;
    return state_;
}

}  // namespace dfu
