/*
 * Checks how raw bytes become an IncomingMessage, first from framed line data through
 * decodeLineFrame and then from bare messages in a table. Small builders make the expected values:
 * they start from a default message and set the fields a case is about, so the comparison also
 * covers the fields left at their defaults. In the table, the top bit of the first byte marks a
 * command or reply and its low seven bits hold the id.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/core/line_codec.hpp"
#include "bench/manikin/incoming_message.hpp"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = IncomingMessage::Kind;

IncomingMessage only(Kind kind) {
    IncomingMessage message;
    message.kind = kind;
    return message;
}

// Fields beyond the id keep their defaults, so cases for ids such as 53 or 22 state no payload
// values.
IncomingMessage command(int id) {
    IncomingMessage message = only(Kind::Command);
    message.command.id = id;
    return message;
}

// Command 16 carries two bytes after the header, in this order: readModify, then the item.
IncomingMessage lifetimeCount(std::uint8_t readModify, std::uint8_t item) {
    IncomingMessage message = command(16);
    message.command.readModify = readModify;
    message.command.lifetimeItem = item;
    return message;
}

// Command 18 carries the serial text as a string with its own length, so zero bytes inside it take
// part in the comparison.
IncomingMessage storeSerial(std::string text) {
    IncomingMessage message = command(18);
    message.command.serialNumber = std::move(text);
    return message;
}

// The header may already hold the first payload bytes. A four-byte header with a bodySize of 22
// gives a message of 26 bytes.
Bytes withBody(Bytes header, std::size_t bodySize, std::uint8_t fill = 'x') {
    header.resize(header.size() + bodySize, fill);
    return header;
}

// Whole frames as they cross the wire, written out by hand.
TEST(ManikinCommandFrames, DecodeToTheirCommands) {
    const auto decode = [](const Bytes& frame) {
        // The zero bytes at both ends delimit the frame and are not part of its encoding, so they
        // are cut off first. A frame needs at least two bytes here, or size() - 2 would wrap
        // around.
        auto message = decodeLineFrame(std::span(frame).subspan(1, frame.size() - 2));
        EXPECT_TRUE(message) << message.error().message;
        // A frame that fails to decode falls back to Malformed, which avoids reading an empty
        // result and cannot equal the commands expected below.
        return message ? decodeIncomingMessage(*message) : only(Kind::Malformed);
    };
    EXPECT_EQ(decode({0x00, 0x02, 0x84, 0x01, 0x01, 0x04, 0xFB, 0xAE, 0xE4, 0x00}), command(4));
    // Each block code counts itself and the bytes up to the next zero: 02 89 gives 89 and a zero,
    // 01 and 01 give two more zeros, and 03 8F AA ends the frame with the CRC.
    EXPECT_EQ(decode({0x00, 0x02, 0x89, 0x01, 0x01, 0x03, 0x8F, 0xAA, 0x00}), command(9));
    EXPECT_EQ(decode({0x00, 0x02, 0x8A, 0x01, 0x01, 0x03, 0x53, 0x31, 0x00}), command(10));
    // Decoded, this is 90 00 00 00, then readModify 0 and item 1, then the two CRC bytes.
    EXPECT_EQ(decode({0x00, 0x02, 0x90, 0x01, 0x01, 0x01, 0x04, 0x01, 0x95, 0xD0, 0x00}), lifetimeCount(0, 1));
}

struct MessageCase {
    const char* name;
    Bytes message;
    IncomingMessage expected;
};

TEST(ManikinIncomingMessages, ClassifiedAsTheFirmwareReadsThem) {
    // Id 18 with the top bit set is 0x92. Four header bytes and ten characters make 14; the cases
    // below drop or add one byte to step just outside that length.
    const Bytes serial{0x92, 0, 0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
    // Neighbouring cases pin down limits: 24 characters are too few for a guideline select and 25
    // are enough. Malformed and MalformedUnanswered are kept apart, since the same kind of
    // mistake, a modify form without its value, gives one for setting 3 and the other for setting
    // 1.
    const std::vector<MessageCase> cases = {
        {"command 0 with its confirmation byte", {0x80, 0, 0, 0, 0xFF}, command(0)},
        {"the counter is not checked", {0x89, 0x12, 0x34, 0x56}, command(9)},
        {"lifetime count, modify form", {0x90, 0, 0, 0, 0xFF, 0}, lifetimeCount(255, 0)},
        {"serial number of 10 characters", serial, storeSerial("1234567890")},
        {"serial number kept as sent, zero bytes too",
         {0x92, 0, 0, 0, 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0},
         storeSerial(std::string("AB\0\0\0\0\0\0\0\0", 10))},
        {"serial number of 9 characters", Bytes(serial.begin(), serial.end() - 1), only(Kind::Malformed)},
        {"serial number of 11 characters", withBody(serial, 1), only(Kind::Malformed)},
        {"lifetime count without its item", {0x90, 0, 0, 0, 0}, only(Kind::Malformed)},
        {"header cut short", {0x89, 0}, only(Kind::Malformed)},
        {"unsupported id 13", {0x8D, 0, 0, 0}, only(Kind::Unsupported)},
        {"unsupported id 126", {0xFE, 0, 0, 0}, only(Kind::Unsupported)},
        {"device information reply", withBody({0xC0, 0, 0, 0}, 22), only(Kind::Reply)},
        {"id 6 is no command", {0x86, 0, 0, 0}, only(Kind::Reply)},
        {"setting 1, modify form without its value", {0x81, 0, 0, 0, 0xFF}, only(Kind::MalformedUnanswered)},
        {"setting 71, modify form too short", {0xC7, 0, 0, 0, 0xFF, 1, 2, 3}, only(Kind::MalformedUnanswered)},
        {"setting 3, modify form without its value", {0x83, 0, 0, 0, 0xFF}, only(Kind::Malformed)},
        {"setting 3, read form", {0x83, 0, 0, 0, 0}, command(3)},
        {"proxy message with all its bytes", {0x82, 0, 0, 0, 0x34, 0x12, 0, 0, 2, 0x55, 0x66}, command(2)},
        {"proxy message one byte short", {0x82, 0, 0, 0, 0x34, 0x12, 0, 0, 2, 0x55}, only(Kind::MalformedUnanswered)},
        {"network settings without a network name", withBody({0xB5, 0, 0, 0, 0xFF, 1, 2, 3, 4, 5}, 4, 0),
         only(Kind::Malformed)},
        {"network settings with a name", withBody({0xB5, 0, 0, 0, 0xFF, 1, 2, 3, 4, 5}, 4), command(53)},
        {"guideline select with 24 characters", withBody({0x96, 0, 0, 0, 2, 0xFF}, 24), only(Kind::Malformed)},
        {"guideline select with 25 characters", withBody({0x96, 0, 0, 0, 2, 0xFF}, 25), command(22)},
        {"guideline write one byte short of its block", withBody({0x96, 0, 0, 0, 0xFF, 0xFF}, 47),
         only(Kind::Malformed)},
        {"wave info of exactly one byte", {0x88, 0, 0, 0, 1}, command(8)},
        {"wave info with a second byte", {0x88, 0, 0, 0, 1, 2}, only(Kind::Malformed)},
        {"confirmed byte command of 6 bytes", {0xF1, 0, 0, 0, 0x8E, 7}, command(113)},
        {"setting 42 without its byte", {0xAA, 0, 0, 0}, command(42)},
        {"data message with depth and hand position",
         {0x00, 0, 0, 0, 0x01, 0x00, 0x24, 0x2C, 0x01, 0x05},
         only(Kind::Data)},
        {"data message missing its hand position",
         {0x00, 0, 0, 0, 0x01, 0x00, 0x24, 0x2C, 0x01},
         only(Kind::Malformed)},
        {"data message with flag 0x8000 and 8 bytes", {0x00, 0, 0, 0, 0x01, 0x00, 0x80, 0x00}, only(Kind::Malformed)},
        {"data message of 6 bytes", {0x00, 0, 0, 0, 0x01, 0x00}, only(Kind::Malformed)},
    };
    // The name is printed with a failure, as the loop gives the cases no other label.
    for (const MessageCase& c : cases) {
        EXPECT_EQ(decodeIncomingMessage(c.message), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace bench
