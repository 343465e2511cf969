// The framing of the USB bus over TCP, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "bus_message.h"

namespace dfu {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes joined(Bytes head, const Bytes& tail) {
    head.reserve(head.size() + tail.size());
    for (uint8_t byte : tail) head.push_back(byte);
    return head;
}

TEST(BusMessage, FramesCarryALittleEndianLength) {
    struct Case {
        Bytes body;
        Bytes framed;
    };
    const Bytes longest(largestBusMessage, 0xA5);
    // 0x0102 has two different length bytes, so a swapped order would show; the last case fills
    // both length bytes.
    const Case cases[] = {
        {{}, {0x00, 0x00}},
        {{'L', 'I', 'S', 'T'}, {0x04, 0x00, 'L', 'I', 'S', 'T'}},
        {Bytes(0x0102, 7), joined({0x02, 0x01}, Bytes(0x0102, 7))},
        {longest, joined({0xFF, 0xFF}, longest)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.size());
        EXPECT_EQ(frameBusMessage(c.body), c.framed);
        // Read back a byte at a time, as a stream may hand it over.
        BusMessageReader reader(largestBusMessage);
        for (uint8_t byte : c.framed) {
            // Checked before every byte, so a reader that reports complete too early fails. The
            // empty body is complete right after its two length bytes.
            ASSERT_EQ(reader.state(), BusMessageReader::State::incomplete);
            const std::span<uint8_t> space = reader.space();
            ASSERT_FALSE(space.empty());
            space[0] = byte;
            reader.received(1);
        }
        EXPECT_EQ(reader.state(), BusMessageReader::State::complete);
        EXPECT_EQ(reader.body(), c.body);
        EXPECT_TRUE(reader.space().empty());
    }
    // One byte more than a two-byte length can express has no frame.
    EXPECT_EQ(frameBusMessage(Bytes(largestBusMessage + 1)), std::nullopt);
}

TEST(BusMessage, AMessageLongerThanTheReaderTakesIsRefusedBeforeItsBody) {
    BusMessageReader reader(3);
    const std::span<uint8_t> space = reader.space();
    // At first the reader offers room for the two length bytes only, so a length of 4 against a
    // limit of 3 is judged before any body byte is taken.
    ASSERT_EQ(space.size(), 2u);
    space[0] = 0x04;
    space[1] = 0x00;
    EXPECT_EQ(reader.received(2), BusMessageReader::State::tooLong);
    EXPECT_TRUE(reader.space().empty());
}

TEST(BusMessage, AMessageCutShortIsNeverComplete) {
    // Nothing, half the length, the length alone, and the length with two of the five body bytes.
    for (const size_t arrived : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(arrived);
        const Bytes framed = *frameBusMessage(Bytes{1, 2, 3, 4, 5});
        BusMessageReader reader(largestBusMessage);
        size_t given = 0;
        while (given < arrived) {
            const std::span<uint8_t> space = reader.space();
            // The reader may offer less room than is left to give, so the bytes go in over several
            // rounds.
            const size_t count = std::min(space.size(), arrived - given);
            std::copy_n(framed.begin() + static_cast<std::ptrdiff_t>(given), count, space.begin());
            reader.received(count);
            given += count;
        }
        EXPECT_EQ(reader.state(), BusMessageReader::State::incomplete);
        // A single byte, even half a length, counts as started.
        EXPECT_EQ(reader.started(), arrived > 0);
    }
}

}  // namespace
}  // namespace dfu
