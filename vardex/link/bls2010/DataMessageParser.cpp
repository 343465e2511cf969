/*
 * Decodes a data message in which the 16-bit word at bytes 5 and 6 flags the optional fields that
 * follow. The fixed part is stored first, then a reader walks the fields from the highest flag
 * down, moving its position past each one. Elements are taken from the pool and handed to the
 * message. After a failure, those already added stay there until the message is next cleared.
 */
#include "bls2010/DataMessageParser.h"

#include "bls2010/LittleEndian.h"

namespace bls_2010 {
namespace {

constexpr std::size_t kMinimumSize = 7;

// Walks the optional fields and adds an element per interpreted field.
class FieldReader {
public:
    FieldReader(std::span<const std::uint8_t> message, std::size_t start) : message_(message), at_(start) {}

    // A field may end exactly at the message end: with 9 bytes and position 7, a width of 2 fits
    // and 3 does not.
    bool fits(std::size_t width) const { return at_ + width <= message_.size(); }
    bool skip(std::size_t width) {
        if (!fits(width)) {
            return false;
        }
        at_ += width;
        return true;
    }
    template <class E>
    bool readWord(VMessage& into, ElementPool& pool) {
        if (!fits(2)) {
            return false;
        }
        auto element = pool.take<E>();
        element->set(readLe16(message_.data() + at_));
        into.addReceived(std::move(element));
        at_ += 2;
        return true;
    }
    bool readHandPosition(VMessage& into, ElementPool& pool) {
        if (!fits(1)) {
            return false;
        }
        auto element = pool.take<HandPosElement>();
        element->set(message_[at_]);
        into.addReceived(std::move(element));
        at_ += 1;
        return true;
    }
    bool readUtility(VMessage& into, ElementPool& pool) {
        if (!fits(4)) {
            return false;
        }
        auto element = pool.take<UtilityElement>();
        element->set(readLe32(message_.data() + at_));
        into.addReceived(std::move(element));
        at_ += 4;
        return true;
    }

private:
    std::span<const std::uint8_t> message_;
    std::size_t at_;
};

}  // namespace

int parseDataMessage(std::span<const std::uint8_t> message, VMessage& into, ElementPool& pool) {
    into.clear();
    if (message.size() < kMinimumSize) {
        return -1;
    }
    const std::uint16_t flags = readLe16(message.data() + 5);
    into.setReceivedFixed(message.data(), message[4], flags);
    // With this bit set the optional fields start two bytes later, at 9.
    const bool wideStart = (flags & 0x8000) != 0;
    if (wideStart && message.size() < 9) {
        return -1;
    }
    FieldReader reader(message, wideStart ? 9 : 7);
    const auto flagged = [flags](std::uint16_t bit) { return (flags & bit) != 0; };
    // An uninterpreted field still occupies its two bytes. Without the skip, each later field
    // would be read from the wrong place.
    if (flagged(0x4000) && !reader.skip(2)) {
        return -1;
    }
    // The order of these tests is the order on the wire. For flags 0x2400 the depth is at bytes 7
    // and 8 and the hand position at 9, so 10 bytes are needed.
    if (flagged(0x2000) && !reader.readWord<DepthElement>(into, pool)) {
        return -1;
    }
    if (flagged(0x1000) && !reader.readWord<VentilationElement>(into, pool)) {
        return -1;
    }
    if (flagged(0x0800) && !reader.skip(2)) {
        return -1;
    }
    if (flagged(0x0400) && !reader.readHandPosition(into, pool)) {
        return -1;
    }
    if (flagged(0x0200) && !reader.readWord<RelativeDepthElement>(into, pool)) {
        return -1;
    }
    if (flagged(0x0100) && !reader.readUtility(into, pool)) {
        return -1;
    }
    return 2;
}

}  // namespace bls_2010
