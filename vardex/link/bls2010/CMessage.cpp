/*
 * Assembles a command, appends it as bytes, and hands its elements back to the pool when it is
 * cleared or destroyed.
 */
#include "bls2010/CMessage.h"

#include "bls2010/ProtocolTables.h"

namespace bls_2010 {

int CMessage::serialise(Bytes& out) const {
    // Checked before anything is written, so a failure leaves `out` untouched.
    if (!hasHeader_) {
        return -1;
    }
    header_.appendTo(out);
    if (auto confirmation = confirmationByteFor(header_.messageId())) {
        out.push_back(*confirmation);
    }
    for (const auto& element : elements_) {
        // An element with nothing valid adds no bytes; the rest still goes out.
        element->appendTo(out);
    }
    return 0;
}

void CMessage::clear() {
    id_ = kEmptyId;
    header_.reset();
    hasHeader_ = false;
    for (auto& element : elements_) {
        pool_.give(std::move(element));
    }
    // The slots still hold moved-from pointers, which serialise must not meet.
    elements_.clear();
    buffer_.clear();
}

void CMessage::setHeader(std::uint8_t id, std::uint32_t counter) {
    header_.set(true, id, counter);
    hasHeader_ = true;
    // Bit 7 is dropped here: 0x90 gives id 16.
    id_ = id & 0x7F;
}

}  // namespace bls_2010
