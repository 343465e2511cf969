/*
 * Builds replies from a header and raw payload bytes, and reads values back out of the payload
 * with bounds checks.
 */
#include "bls2010/RMessage.h"

#include "bls2010/LittleEndian.h"

namespace bls_2010 {

// A header is required but a payload is not, so a reply with only setHeader called serialises to
// four bytes.
int RMessage::serialise(Bytes& out) const {
    if (!hasHeader_) {
        return -1;
    }
    header_.appendTo(out);
    out.insert(out.end(), payload_.begin(), payload_.end());
    return 0;
}

int RMessage::send(Engine& engine) {
    // Whether a reply went out changes nothing for its sender.
    Message::send(engine);
    return 0;
}

void RMessage::clear() {
    id_ = kEmptyId;
    header_.reset();
    hasHeader_ = false;
    payload_.clear();
    buffer_.clear();
}

void RMessage::setHeader(std::uint8_t id, std::uint32_t counter) {
    header_.set(true, id, counter);
    hasHeader_ = true;
    // Masked as in the header, so id_ and header_.messageId() agree.
    id_ = id & 0x7F;
}

bool RMessage::fits(std::size_t position, std::size_t width) const {
    // Position 0 is rejected before the subtraction, which would wrap around. With a 4-byte
    // payload, u16At(3) fits (2 + 2) and u16At(4) does not (3 + 2).
    return position >= 1 && position - 1 + width <= payload_.size();
}

std::optional<std::uint8_t> RMessage::byteAt(std::size_t position) const {
    if (!fits(position, 1)) {
        return std::nullopt;
    }
    return payload_[position - 1];
}

std::optional<std::uint16_t> RMessage::u16At(std::size_t position) const {
    if (!fits(position, 2)) {
        return std::nullopt;
    }
    return readLe16(payload_.data() + position - 1);
}

std::optional<std::uint32_t> RMessage::u32At(std::size_t position) const {
    if (!fits(position, 4)) {
        return std::nullopt;
    }
    return readLe32(payload_.data() + position - 1);
}

}  // namespace bls_2010
