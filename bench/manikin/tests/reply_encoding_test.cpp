/*
 * Checks outgoing replies against bytes written by hand, both as finished line frames and as plain
 * messages at the length limit. encodeReply builds the message, encodeStatusReply builds a refusal
 * on top of it, and encodeLineFrame adds the block codes, CRC and delimiters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/core/line_codec.hpp"
#include "bench/manikin/reply_message.hpp"
#include "bench/manikin/status_reply.hpp"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes replyFrame(std::uint8_t id, const Bytes& payload) {
    auto reply = encodeReply(id, payload);
    // The check does not stop the function, so an empty result is turned into an empty frame below
    // instead of being read.
    EXPECT_TRUE(reply);
    return reply ? encodeLineFrame(*reply) : Bytes{};
}

// Bytes run 1, 2, 3 and so on, which makes a shifted or wrongly cut copy show up.
Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    return bytes;
}

// Whole frames as they cross the wire, written out by hand.
TEST(ManikinReplyFrames, ByteForByte) {
    EXPECT_EQ(replyFrame(64, {17, 0, 0, 0, 0, 2, 3, 0, 0, 38, 0, 1, 0xD0, 0x01, 0x01, 0x00, 0, 0, 0, 0, 0, 0}),
              (Bytes{0x00, 0x02, 0xC0, 0x01, 0x01, 0x02, 0x11, 0x01, 0x01, 0x01, 0x03, 0x02, 0x03, 0x01, 0x02, 0x26,
                     0x05, 0x01, 0xD0, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0xA1, 0x7A, 0x00}));
    EXPECT_EQ(replyFrame(65, {'A', 'B', '1', '2', 0, 0, 0, 0, 0, 0}),
              (Bytes{0x00, 0x02, 0xC1, 0x01, 0x01, 0x05, 0x41, 0x42, 0x31, 0x32, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03,
                     0x4A, 0x12, 0x00}));
    // Zeros vanish into block codes: 04 70 11 01 stands for 70 11 01 and the zero after them.
    EXPECT_EQ(replyFrame(70, {0x00, 0x70, 0x11, 0x01, 0x00}),
              (Bytes{0x00, 0x02, 0xC6, 0x01, 0x01, 0x01, 0x04, 0x70, 0x11, 0x01, 0x03, 0x86, 0xA7, 0x00}));
    EXPECT_EQ(encodeLineFrame(encodeStatusReply(RefusalStatus::Unsupported, Bytes{0x8D, 0, 0, 0})),
              (Bytes{0x00, 0x02, 0xA2, 0x01, 0x01, 0x01, 0x04, 0x04, 0x04, 0x8D, 0x01, 0x01, 0x03, 0x75, 0x3C, 0x00}));
}

TEST(ManikinReplies, NeverLongerThanAMessage) {
    // Four header bytes and 124 payload bytes reach the limit of 128; one more is refused.
    const auto longest = encodeReply(65, counting(124));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), 128u);
    EXPECT_FALSE(encodeReply(65, counting(125)));

    // A long refused message is quoted as far as the reply still fits.
    const Bytes refused = counting(200);
    // Header 4 and status, marker and count 3 leave 121 of the 128 bytes for the quote.
    Bytes expected{0xA2, 0, 0, 0, 2, 4, 121};
    expected.insert(expected.end(), refused.begin(), refused.begin() + 121);
    EXPECT_EQ(encodeStatusReply(RefusalStatus::Malformed, refused), expected);
}

}  // namespace
}  // namespace bench
