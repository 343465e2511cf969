/*
 * Writes message elements low byte first and reads the four-byte header back.
 */
#include "bls2010/MessageElements.h"

#include "bls2010/LittleEndian.h"

namespace bls_2010 {

void HeaderElement::appendTo(Bytes& out) const {
    out.push_back(firstByte_);
    out.push_back(static_cast<std::uint8_t>(counter_ & 0xFF));
    out.push_back(static_cast<std::uint8_t>((counter_ >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((counter_ >> 16) & 0xFF));
}

void HeaderElement::reset() {
    firstByte_ = 0;
    counter_ = 0;
}

void HeaderElement::set(bool commandOrReply, std::uint8_t id, std::uint32_t counter) {
    firstByte_ = static_cast<std::uint8_t>((commandOrReply ? 0x80 : 0x00) | (id & 0x7F));
    // Dropping the upper bits keeps the stored counter equal to the three bytes appendTo writes.
    counter_ = counter & kCounterMask;
}

void HeaderElement::read(const std::uint8_t* message) {
    firstByte_ = message[0];
    // The first byte lands in the low 8 bits and is shifted out: 80 01 02 03 loads as 0x03020180
    // and leaves 0x030201.
    counter_ = readLe32(message) >> 8;
}

void WordMessageElement::appendTo(Bytes& out) const { appendLe16(out, value_); }

void UtilityElement::appendTo(Bytes& out) const { appendLe32(out, value_); }

int ClientStatusElement::apply(StatusStore& store) {
    store.lastStatus = static_cast<std::uint8_t>(value());
    return 0;
}

}  // namespace bls_2010
