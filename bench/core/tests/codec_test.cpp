/*
 * Checks the CRC, the byte stuffing and the line frame built from both, against fixed byte
 * sequences and by round trips. The fixed sequences pin the format on the wire, which round trips
 * alone could not do, since matching mistakes in encoder and decoder would cancel out. Corrupt
 * runs are told apart by their error texts, which shows the stage that refused them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/core/cobs.hpp"
#include "bench/core/crc16.hpp"
#include "bench/core/line_codec.hpp"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Starting at 1, up to 255 bytes stay free of zeros; the 256th would wrap to 0.
Bytes counting(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(Crc16, CheckValues) {
    EXPECT_EQ(crc16CcittFalse(bytesOf("123456789")), 0x29B1);
    EXPECT_EQ(crc16CcittFalse(bytesOf("abc")), 0x514A);
    // With no input the CRC keeps its starting value.
    EXPECT_EQ(crc16CcittFalse({}), 0xFFFF);
}

struct CobsCase {
    const char* name;
    Bytes plain;
    Bytes encoded;
};

// A code byte gives the distance to the next zero, with an imagined zero after the end: 11 22 00
// 33 becomes 03 11 22 02 33. The code FF means 254 bytes with no zero after them, which is why
// several cases sit at 254 and 255 bytes.
TEST(Cobs, WorkedExamples) {
    const std::vector<CobsCase> cases = {
        {"empty", {}, {0x01}},
        {"one zero", {0x00}, {0x01, 0x01}},
        {"two zeros", {0x00, 0x00}, {0x01, 0x01, 0x01}},
        {"zero inside", {0x11, 0x22, 0x00, 0x33}, {0x03, 0x11, 0x22, 0x02, 0x33}},
        {"trailing zero", {0x11, 0x00}, {0x02, 0x11, 0x01}},
        {"254 non-zero ends with a code byte", counting(254, 1), concat({{0xFF}, counting(254, 1), {0x01}})},
        {"255 non-zero", counting(255, 1), concat({{0xFF}, counting(254, 1), {0x02, 0xFF}})},
        {"zero then 254", concat({{0x00}, counting(254, 1)}), concat({{0x01, 0xFF}, counting(254, 1), {0x01}})},
    };
    for (const CobsCase& c : cases) {
        EXPECT_EQ(cobsEncode(c.plain), c.encoded) << c.name;
        auto decoded = cobsDecode(c.encoded);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(*decoded, c.plain) << c.name;
    }
}

// The encoder closes a full block of 254 bytes with a final 01, but the decoder must give the same
// bytes when that code is left out.
TEST(Cobs, DecodeAcceptsTheShortFormWithoutTrailingCode) {
    auto decoded = cobsDecode(concat({{0xFF}, counting(254, 1)}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, counting(254, 1));
}

TEST(Cobs, DecodeRejectsBrokenInput) {
    const std::vector<Bytes> broken = {
        {},                  // nothing
        {0x05, 0x11, 0x22},  // block runs past the end
        {0x03, 0x11, 0x00},  // zero inside a block
        {0x02, 0x11, 0x00},  // zero as a code byte
    };
    for (const Bytes& input : broken) {
        EXPECT_FALSE(cobsDecode(input)) << ::testing::PrintToString(input);
    }
}

TEST(LineCodec, CanProxyMessageOnTheWire) {
    const Bytes message = {0x82, 0x00, 0x00, 0x00, 0xE5, 0x07, 0x00, 0x00, 0x02, 0x01, 0x05};
    // The CRC 0x59E7 follows the message as E7 59. Then 82 and its zero become 02 82, two more
    // zeros become 01 01, E5 07 and its zero become 03 E5 07, the next zero becomes 01, and 06
    // leads the last five bytes.
    const Bytes wire = {0x00, 0x02, 0x82, 0x01, 0x01, 0x03, 0xE5, 0x07, 0x01, 0x06, 0x02, 0x01, 0x05, 0xE7, 0x59, 0x00};
    EXPECT_EQ(encodeLineFrame(message), wire);
    auto decoded = decodeLineFrame(std::span(wire).subspan(1, wire.size() - 2));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, message);
}

TEST(LineCodec, RoundTripOfEverySizeUpTo300) {
    // Sizes start at 1 because the decoder refuses a frame without message bytes.
    for (std::size_t size = 1; size <= 300; ++size) {
        Bytes message(size);
        for (std::size_t i = 0; i < size; ++i) {
            // One position in seven is forced to zero and moves with the size, so zeros also fall
            // on the first byte (size 7) and on the last (size 3).
            message[i] = static_cast<std::uint8_t>((i * 37 + size) % 7 == 0 ? 0 : i * 13 + 1);
        }
        const Bytes frame = encodeLineFrame(message);
        ASSERT_EQ(frame.front(), 0);
        ASSERT_EQ(frame.back(), 0);
        auto decoded = decodeLineFrame(std::span(frame).subspan(1, frame.size() - 2));
        ASSERT_TRUE(decoded) << size;
        EXPECT_EQ(*decoded, message) << size;
    }
}

TEST(LineCodec, RejectsCorruptRuns) {
    Bytes frame = encodeLineFrame(Bytes{0x86, 0x01, 0x02});
    Bytes run(frame.begin() + 1, frame.end() - 1);
    Bytes flipped = run;
    // Index 2 is the message byte 01, which becomes 41. It is neither a code byte nor turned into
    // zero, so the stuffing stays valid and only the CRC can notice.
    flipped[2] ^= 0x40;
    EXPECT_EQ(decodeLineFrame(flipped).error().message, "CRC mismatch");
    EXPECT_EQ(decodeLineFrame(Bytes{0x03, 0x11, 0x22}).error().message, "frame too short");
    // The code 09 announces eight bytes, but only one follows.
    EXPECT_EQ(decodeLineFrame(Bytes{0x09, 0x11}).error().message, "invalid byte stuffing");
}

}  // namespace
}  // namespace bench
