/*
 * Checks the layers of a frame against fixed bytes: the CRC, the COBS coding that removes zeros,
 * and encodeFrame, which combines them. A frame is a zero, the COBS form of message plus CRC, and
 * a closing zero. The expected bytes are written out, so a mistake shared by encoder and decoder
 * would still be noticed.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "bls2010/Cobs.h"
#include "bls2010/Crc16.h"
#include "bls2010/Framing.h"

namespace bls_2010 {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Framing, CrcCheckValue) {
    constexpr std::string_view digits = "123456789";
    // The standard check value of CRC-16 with polynomial 0x1021 and start value 0xFFFF.
    EXPECT_EQ(crc16(std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size())), 0x29B1);
    EXPECT_EQ(crc16(Bytes{0x84, 0x00, 0x00, 0x00, 0xFB}), 0xE4AE);
}

TEST(Framing, WorkedFrames) {
    struct Case {
        Bytes message;
        Bytes frame;
    };
    // The first case's CRC, 0xE4AE, is sent low byte first as AE E4. Each code byte is the
    // distance to the next zero: 04 covers FB AE E4.
    const Case cases[] = {
        {{0x84, 0x00, 0x00, 0x00, 0xFB}, {0x00, 0x02, 0x84, 0x01, 0x01, 0x04, 0xFB, 0xAE, 0xE4, 0x00}},
        {{0x89, 0x00, 0x00, 0x00}, {0x00, 0x02, 0x89, 0x01, 0x01, 0x03, 0x8F, 0xAA, 0x00}},
    };
    for (const Case& c : cases) {
        Bytes frame;
        ASSERT_TRUE(encodeFrame(c.message, frame));
        EXPECT_EQ(frame, c.frame);
    }
}

TEST(Framing, LengthLimitIs128Bytes) {
    Bytes frame;
    EXPECT_TRUE(encodeFrame(Bytes(128, 0x41), frame));
    // Emptied so that the last check can show that neither refusal wrote anything.
    frame.clear();
    EXPECT_FALSE(encodeFrame(Bytes(129, 0x41), frame));
    EXPECT_FALSE(encodeFrame(Bytes{}, frame));
    EXPECT_TRUE(frame.empty());
}

TEST(Cobs, RunsOf254AndZerosRoundTrip) {
    struct Case {
        Bytes input;
        Bytes encoded;
    };
    Bytes run254(254, 0x11);
    // 256 bytes are the code 0xFF, the 254 data bytes and the final code.
    Bytes encodedRun(256, 0x11);
    encodedRun.front() = 0xFF;
    encodedRun.back() = 0x01;  // ends with a code byte after a full run
    const Case cases[] = {
        {{0x00}, {0x01, 0x01}},
        {{0x11, 0x00, 0x22}, {0x02, 0x11, 0x02, 0x22}},
        {{0x11, 0x22, 0x00}, {0x03, 0x11, 0x22, 0x01}},
        {run254, encodedRun},
    };
    for (const Case& c : cases) {
        Bytes encoded;
        cobsEncode(c.input, encoded);
        EXPECT_EQ(encoded, c.encoded);
        Bytes decoded;
        ASSERT_TRUE(cobsDecode(encoded, decoded));
        EXPECT_EQ(decoded, c.input);
    }
}

TEST(Cobs, InvalidEncodingsDoNotDecode) {
    // In order: no input, a code promising one byte with none left, a code promising four with two
    // left, and a zero inside the encoded data.
    const Bytes invalid[] = {{}, {0x02}, {0x05, 0x11, 0x22}, {0x02, 0x00, 0x01}};
    for (const Bytes& input : invalid) {
        Bytes decoded;
        EXPECT_FALSE(cobsDecode(input, decoded));
    }
}

}  // namespace
}  // namespace bls_2010
