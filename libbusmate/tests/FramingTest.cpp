// Frames, checksum, byte stuffing and the serial message of one frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "BusmateFrame.h"
#include "Cobs.h"
#include "CrcCcitt.h"
#include "ScriptedBus.h"
#include "SerialMessage.h"
#include "SerialProxy.h"
#include "SerialReceiver.h"

using namespace NV_CAN;
using busmate_test::frameText;
using Bytes = std::vector<uint8_t>;

// The empty text leaves the checksum at its starting value, 0xFFFF, so a length of zero is valid
// input. 0x29B1 is the usual check value of CRC-16 CCITT started at 0xFFFF; a wrong polynomial or
// bit order shows here.
TEST(Crc, KnownChecksums) {
    const struct {
        std::string text;
        uint16_t crc;
    } cases[] = {{"123456789", 0x29B1}, {"abc", 0x514A}, {"", 0xFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(CRC_CCITT::calcCrc(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.crc) << c.text;
    }
}

TEST(Cobs, EncodesAndDecodesTheWorkedExample) {
    // The encoder appends to a buffer that already holds the leading zero delimiter. For 11 22 00
    // 33, code 03 stands for two bytes and the zero after them, and code 02 for the last byte,
    // which has no zero after it.
    Bytes encoded{0};
    ASSERT_TRUE(SerialProxy::cobsEncode({0x11, 0x22, 0x00, 0x33}, encoded));
    EXPECT_EQ(encoded, (Bytes{0x00, 0x03, 0x11, 0x22, 0x02, 0x33}));
    Bytes decoded;
    ASSERT_TRUE(SerialProxy::cobsDecode({0x03, 0x11, 0x22, 0x02, 0x33}, decoded));
    EXPECT_EQ(decoded, (Bytes{0x11, 0x22, 0x00, 0x33}));
}

TEST(Cobs, RefusesWhatItCannotHandle) {
    Bytes out;
    EXPECT_FALSE(cobs::encode({1, 2}, out)) << "encoding needs the leading delimiter in out";
    out = {0};
    EXPECT_FALSE(cobs::encode({}, out));
    EXPECT_FALSE(cobs::decode({0x01}, out));
    EXPECT_FALSE(cobs::decode({0x01, 0x00, 0x05}, out)) << "zero code byte";
}

TEST(Cobs, LongRunsSplitIntoBlocksAndComeBack) {
    for (size_t size : {253u, 254u, 255u, 600u}) {
        Bytes input(size);
        for (size_t i = 0; i < size; ++i) {
            // Zeros fall at 3, 10, 17 and so on; the other values run from 1 to 250, so a byte is
            // zero only where the pattern asks for it.
            input[i] = static_cast<uint8_t>(i % 7 == 3 ? 0 : (i % 250) + 1);
        }
        Bytes encoded{0};
        ASSERT_TRUE(cobs::encode(input, encoded));
        // Zero marks the ends of a frame on the line, so none may remain past the leading
        // delimiter.
        EXPECT_EQ(std::count(encoded.begin() + 1, encoded.end(), 0), 0) << size;
        Bytes decoded;
        ASSERT_TRUE(cobs::decode(Bytes(encoded.begin() + 1, encoded.end()), decoded));
        EXPECT_EQ(decoded, input) << size;
    }
}

TEST(SerialMessage, WorkedExampleOnTheWire) {
    can_frame frame = busmate_test::standardFrame(0x7E5, {0x01, 0x05});
    // Identifier 0x7E5 goes out low byte first in four bytes (E5 07 00 00), then the length 2, the
    // data and the checksum 0x59E7, also low byte first.
    EXPECT_EQ(buildFrameMessage(frame), (Bytes{0x82, 0, 0, 0, 0xE5, 0x07, 0, 0, 0x02, 0x01, 0x05, 0xE7, 0x59}));
    // The 13 message bytes become 14 by stuffing and 16 with a zero at each end; a lone 01 stands
    // for a zero that directly follows another zero.
    EXPECT_EQ(buildWireMessage(frame),
              (Bytes{0x00, 0x02, 0x82, 0x01, 0x01, 0x03, 0xE5, 0x07, 0x01, 0x06, 0x02, 0x01, 0x05, 0xE7, 0x59, 0x00}));
}

TEST(SerialMessage, EveryLengthSurvivesTheLine) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // One receiver reads the nine frames in turn, so bytes left over from one would spoil the
    // next.
    SerialReceiver receiver(pipeEnds[0]);
    for (uint8_t length = 0; length <= 8; ++length) {
        can_frame sent{};
        sent.can_id = 0x1ABCDE00u | length | CAN_EXTENDED_FLAG;
        sent.can_dlc = length;
        for (uint8_t i = 0; i < length; ++i) {
            sent.data[i] = static_cast<uint8_t>(i == 1 ? 0 : 0xA0 + i);  // a zero byte inside, too
        }
        const Bytes wire = buildWireMessage(sent, PROXY_FRAME_KIND);
        ASSERT_EQ(write(pipeEnds[1], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
        can_frame received{};
        EXPECT_EQ(receiver.readFrame(received, std::chrono::milliseconds(200)), 8 + length);
        EXPECT_EQ(frameText(received), frameText(sent));
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(BusmateFrame, BuildersFillExactlyTheirBytes) {
    using namespace busmate_frame;
    // Numbers go low byte first: 0x1A2B3C4D becomes 4d 3c 2b 1a. A unique id has room for six
    // bytes after the two leading ones, so the FF on top of 0xFF060504030201 is dropped.
    const struct {
        can_frame* frame;
        const char* expected;
    } cases[] = {
        {make_basic(GetUniqueId, 9), "7e5:2:02 09"},
        {make_basic(GetVersion, 9, uint8_t{2}), "7e5:3:04 09 02"},
        {make_basic(SetNodeId, 9, uint32_t{0x1A2B3C4D}), "7e5:6:05 09 4d 3c 2b 1a"},
        {make_basic(SetUniqueId, 9, uint64_t{0xFF060504030201}), "7e5:8:03 09 01 02 03 04 05 06"},
        {make_extended(LightLED, 0x11223344), "7e5:5:30 44 33 22 11"},
        {make_config_mem(3, 0, 10), "7e5:4:01 03 00 0a"},
        {make_config_mem(3, 1, 10, uint16_t{0x1234}), "7e5:6:01 03 01 0a 34 12"},
        {make_config_mem(3, 1, 10, uint32_t{0x11223344}), "7e5:8:01 03 01 0a 44 33 22 11"},
        {make_discover(0), "7e5:2:00 00"},
        {make_discover_app(0), "7e5:2:06 00"},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<can_frame> owned(c.frame);
        EXPECT_EQ(frameText(*owned), c.expected);
        EXPECT_EQ(std::count(owned->data + owned->can_dlc, owned->data + 8, 0), 8 - owned->can_dlc)
            << "bytes past the length stay zero: " << c.expected;
    }
}

TEST(BusmateFrame, UniqueIdReadsWhatTheLengthCovers) {
    // The id starts at byte 2, low byte first; a length of 5 leaves three bytes, 0x030201, and a
    // length of 2 or 0 leaves none, which reads as 0.
    const struct {
        can_frame frame;
        uint64_t expected;
    } cases[] = {
        {busmate_test::replyFrom(1, {0, 0, 1, 2, 3, 4, 5, 6}), 0x060504030201},
        {busmate_test::replyFrom(1, {0, 0, 1, 2, 3}), 0x030201},
        {busmate_test::replyFrom(1, {0, 0}), 0},
        {busmate_test::replyFrom(1, {}), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(busmate_frame::get_unique_id(&c.frame), c.expected);
    }
    can_frame tooLong = busmate_test::replyFrom(1, {0, 0, 1, 2, 3, 4, 5, 6});
    // A length beyond the eight data bytes must not lead past the array: the id stays the same as
    // for length 8.
    tooLong.can_dlc = 12;
    EXPECT_EQ(busmate_frame::get_unique_id(&tooLong), 0x060504030201u);
}

TEST(SerialProxy, ComNumbersNameTtySDevices) {
    EXPECT_EQ(SerialProxy::portNameOf(15), "/dev/ttyS14");
    EXPECT_EQ(SerialProxy::portNameOf(1), "/dev/ttyS0");
}
