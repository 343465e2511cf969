/*
 * Feeds byte streams to a FrameReceiver and checks which messages reach its callback. A zero opens
 * a frame and a zero closes it; what lies between is decoded and passed on only if its CRC
 * matches. Damaged input must vanish silently and leave the receiver ready for the next good
 * frame.
 */
#include "bls2010/FrameReceiver.h"

#include <gtest/gtest.h>

#include "bls2010/Framing.h"

namespace bls_2010 {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FrameReceiverTest : public ::testing::Test {
protected:
    // The result of encodeFrame is not checked, so the message must have 1 to 128 bytes; otherwise
    // the frame comes back empty.
    static Bytes frameOf(const Bytes& message) {
        Bytes frame;
        encodeFrame(message, frame);
        return frame;
    }

    std::vector<Bytes> received;
    // The span owns no bytes, so the callback copies them.
    FrameReceiver receiver{[this](std::span<const std::uint8_t> m) { received.emplace_back(m.begin(), m.end()); }};
};

const Bytes kCommand9{0x89, 0x00, 0x00, 0x00};
const Bytes kReply{0xC0, 0x01, 0x02, 0x03, 0x10, 0x00, 0x22};

TEST_F(FrameReceiverTest, FrameSplitAcrossFeedsIsReceivedOnce) {
    Bytes frame = frameOf(kReply);
    for (std::uint8_t byte : frame) {
        receiver.feed(byte);
    }
    EXPECT_EQ(received, std::vector<Bytes>{kReply});
}

TEST_F(FrameReceiverTest, BackToBackFramesAreBothReceived) {
    Bytes stream = frameOf(kCommand9);
    Bytes second = frameOf(kReply);
    stream.insert(stream.end(), second.begin(), second.end());
    receiver.feed(stream);
    EXPECT_EQ(received, (std::vector<Bytes>{kCommand9, kReply}));
}

TEST_F(FrameReceiverTest, CorruptFramesAreDroppedAndTheNextOneStillArrives) {
    // The valid frame for this message ends in 8F AA before the closing zero.
    Bytes swappedCrc{0x00, 0x02, 0x89, 0x01, 0x01, 0x03, 0xAA, 0x8F, 0x00};
    Bytes flippedBit = frameOf(kReply);
    // Turns 0x01 into 0x41. No zero appears and the COBS codes stay intact, so only the CRC can
    // reveal the change.
    flippedBit[3] ^= 0x40;
    // Code 0x09 promises eight more bytes, but three follow.
    Bytes badCobs{0x00, 0x09, 0x89, 0x01, 0x01, 0x00};
    // Decodes to 89 00, which is no longer than a CRC alone.
    Bytes tooShort{0x00, 0x02, 0x89, 0x01, 0x00};
    Bytes noiseWhileIdle{0x55, 0x66, 0x77};
    Bytes oversized(1, 0x00);
    oversized.insert(oversized.end(), 5000, 0x42);
    oversized.push_back(0x00);
    // One receiver takes them all in turn, so leftovers from one bad input would show up in the
    // next.
    for (const Bytes& bad : {swappedCrc, flippedBit, badCobs, tooShort, noiseWhileIdle, oversized}) {
        receiver.feed(bad);
    }
    EXPECT_TRUE(received.empty());
    receiver.feed(frameOf(kCommand9));
    EXPECT_EQ(received, std::vector<Bytes>{kCommand9});
}

TEST_F(FrameReceiverTest, TheZeroEndingAFrameDoesNotStartTheNext) {
    Bytes frame = frameOf(kCommand9);
    Bytes withoutLeadingZero(frame.begin() + 1, frame.end());
    receiver.feed(frame);
    // Arrives while no frame is open, so its bytes are skipped as noise.
    receiver.feed(withoutLeadingZero);
    EXPECT_EQ(received.size(), 1u);
}

}  // namespace
}  // namespace bls_2010
