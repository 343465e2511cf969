/*
 * Writes the typed parts of a command body as bytes and converts the guideline block between its
 * wire layout and its fields. An element appends its bare bytes, so a receiver can tell elements
 * apart just by their order and the command id. Reading and writing the block share the same
 * position tables, which keeps the two directions in step.
 */
#include "bls2010/CommandElements.h"

#include "bls2010/LittleEndian.h"

namespace bls_2010 {
namespace {

// Message positions of the block's fields, in the order they are kept.
constexpr std::array<std::uint8_t, 30> kBytePositions{6,  7,  8,  11, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                                      38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53};
// Each entry is the first of two bytes, so 9 covers 9 and 10. With the single bytes and the flag,
// this leaves positions 12 to 15 and 17 without a field.
constexpr std::array<std::uint8_t, 6> kWordPositions{9, 28, 30, 32, 34, 36};
constexpr std::uint8_t kFlagPosition = 49;
// A fresh block announces layout 2 in its first byte.
constexpr std::uint8_t kFreshBlockFirstByte = 2;

// Turns a message position into an index within the block: position 28 gives 22.
std::size_t offsetOf(std::uint8_t position) { return position - GuidelinesBlock::kFirstPosition; }

}  // namespace

int ReadModifyElement::appendTo(Bytes& out) const {
    out.push_back(value_);
    return 0;
}

int ByteValueElement::appendTo(Bytes& out) const {
    out.push_back(value_);
    return 0;
}

int StringElement::appendTo(Bytes& out) const {
    out.insert(out.end(), text_.begin(), text_.end());
    return 0;
}

GuidelinesBlock GuidelinesBlock::fromWire(const std::uint8_t* block) {
    GuidelinesBlock result;
    for (std::size_t i = 0; i < kBytePositions.size(); ++i) {
        result.bytes[i] = block[offsetOf(kBytePositions[i])];
    }
    for (std::size_t i = 0; i < kWordPositions.size(); ++i) {
        result.words[i] = readLe16(block + offsetOf(kWordPositions[i]));
    }
    // Just the value 1 counts as set; a 2 reads as false and is written back as 0.
    result.flag = block[offsetOf(kFlagPosition)] == 1;
    return result;
}

void GuidelinesBlock::appendTo(Bytes& out) const {
    // Zeroed first, so positions without a field go out as 0 whatever was received there.
    std::array<std::uint8_t, kSize> wire{};
    for (std::size_t i = 0; i < kBytePositions.size(); ++i) {
        wire[offsetOf(kBytePositions[i])] = bytes[i];
    }
    for (std::size_t i = 0; i < kWordPositions.size(); ++i) {
        writeLe16(wire.data() + offsetOf(kWordPositions[i]), words[i]);
    }
    wire[offsetOf(kFlagPosition)] = flag ? 1 : 0;
    out.insert(out.end(), wire.begin(), wire.end());
}

void GuidelinesElement::reset() {
    block_ = GuidelinesBlock{};
    block_.bytes[0] = kFreshBlockFirstByte;
}

int GuidelinesElement::appendTo(Bytes& out) const {
    block_.appendTo(out);
    return 0;
}

int ChannelsElement::appendTo(Bytes& out) const {
    appendLe16(out, value_);
    return 0;
}

void GenericNumericElement::reset() {
    tag_ = Tag::None;
    value_ = 0;
}

void GenericNumericElement::setByte(std::uint32_t value) {
    // A second setByte replaces the value, but after setWord or setLong the call is ignored until
    // reset().
    if (canTake(Tag::Byte)) {
        tag_ = Tag::Byte;
        value_ = value & 0xFFu;
    }
}

void GenericNumericElement::setWord(std::uint32_t value) {
    if (canTake(Tag::Word)) {
        tag_ = Tag::Word;
        value_ = value & 0xFFFFu;
    }
}

void GenericNumericElement::setLong(std::uint32_t value) {
    if (canTake(Tag::Long)) {
        tag_ = Tag::Long;
        // The value is cut to 16 bits although four bytes are sent: 0x12345 is kept as 0x2345 and
        // goes out as 45 23 00 00.
        value_ = value & 0xFFFFu;
    }
}

int GenericNumericElement::appendTo(Bytes& out) const {
    switch (tag_) {
        case Tag::Byte:
            out.push_back(static_cast<std::uint8_t>(value_));
            return 0;
        case Tag::Word:
            appendLe16(out, static_cast<std::uint16_t>(value_));
            return 0;
        case Tag::Long:
            appendLe32(out, value_);
            return 0;
        case Tag::None:
            break;
    }
    // No setter has taken effect since the last reset, so nothing was appended.
    return -1;
}

int MfgTestElement::appendTo(Bytes& out) const {
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return 0;
}

}  // namespace bls_2010
