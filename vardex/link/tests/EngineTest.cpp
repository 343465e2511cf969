/*
 * Feeds raw messages to Engine::dispatch and checks both its return code and what reaches the
 * controller. Replies are stored and passed on, data messages are split into values per channel,
 * and messages that cannot be handled are answered with a status reply that quotes them. The
 * sending side is covered for data messages, whose counter lives in the engine. Messages are
 * passed in without framing, while the engine's own answers are unwrapped from recorded frames.
 */
#include "bls2010/Engine.h"

#include <gtest/gtest.h>

#include "RecordingController.h"

namespace bls_2010 {
namespace {

using testing::RecordingController;

class EngineTest : public ::testing::Test {
protected:
    RecordingController controller;
    Engine engine{controller};
};

TEST_F(EngineTest, RepliesAreStoredWithIdCounterAndPayload) {
    // The header is four bytes: 0xC0 without its top bit is id 64, and 05 00 01, read low byte
    // first, is counter 0x010005.
    Bytes deviceInfo{0xC0, 0x05, 0x00, 0x01};
    for (std::uint8_t i = 1; i <= 22; ++i) {
        deviceInfo.push_back(i);
    }
    EXPECT_EQ(engine.dispatch(deviceInfo), Engine::kReplyStored);
    // Payload positions count from 1, so this is the first byte after the header.
    EXPECT_EQ(engine.incomingReply().byteAt(1), 1);
    EXPECT_EQ(engine.dispatch(Bytes{0x86, 0, 0, 0, 0x42}), Engine::kReplyStored);  // id 6 is no command

    ASSERT_EQ(controller.replies.size(), 2u);
    EXPECT_EQ(controller.replies[0].id, 64);
    EXPECT_EQ(controller.replies[0].counter, 0x010005u);
    EXPECT_EQ(controller.replies[0].payload, Bytes(deviceInfo.begin() + 4, deviceInfo.end()));
    EXPECT_EQ(controller.replies[1], (RecordingController::Reply{6, 0, {0x42}}));
    EXPECT_TRUE(controller.frames.empty());
}

TEST_F(EngineTest, ReplyPositionsBeyondThePayloadAreMissing) {
    engine.dispatch(Bytes{0xC1, 0, 0, 0, 0x10, 0x20, 0x30});
    const RMessage& reply = engine.incomingReply();
    // Positions 2 and 3 hold 0x20 and 0x30, joined low byte first. The reads below fail because
    // they would need a fourth byte, or because position 0 does not exist.
    EXPECT_EQ(reply.u16At(2), 0x3020);
    EXPECT_EQ(reply.u16At(3), std::nullopt);
    EXPECT_EQ(reply.u32At(1), std::nullopt);
    EXPECT_EQ(reply.byteAt(0), std::nullopt);
}

TEST_F(EngineTest, AReceivedStatusReplyIsAReplyAndIsNotAnswered) {
    RecordingController deviceSide;
    Engine device(deviceSide);
    device.dispatch(Bytes{0x8D, 0, 0, 0});  // unsupported command 13
    ASSERT_EQ(deviceSide.frames.size(), 1u);

    // If a status reply were itself answered, two engines could go on answering each other without
    // end.
    EXPECT_EQ(engine.dispatch(RecordingController::messageOf(deviceSide.frames[0])), Engine::kReplyStored);
    ASSERT_EQ(controller.replies.size(), 1u);
    // 0xA2 is id 34. In the payload the third byte, 4, is the number of quoted bytes, followed by
    // the refused message itself.
    EXPECT_EQ(controller.replies[0], (RecordingController::Reply{34, 0, {0x00, 0x04, 0x04, 0x8D, 0, 0, 0}}));
    EXPECT_TRUE(controller.frames.empty());
}

TEST_F(EngineTest, StatusReplyQuotesAsMuchAsFitsInOneMessage) {
    Bytes oversizedSerial{0x92, 0, 0, 0};
    oversizedSerial.resize(128, 'x');
    EXPECT_EQ(engine.dispatch(oversizedSerial), -12);
    ASSERT_EQ(controller.frames.size(), 1u);
    // Four header bytes and three status bytes leave 121 of the 128 for the quotation, so the last
    // seven bytes of the refused message are cut off.
    Bytes expected{0xA2, 0, 0, 0, 0x02, 0x04, 121};
    expected.insert(expected.end(), oversizedSerial.begin(), oversizedSerial.begin() + 121);
    EXPECT_EQ(RecordingController::messageOf(controller.frames[0]), expected);
}

TEST_F(EngineTest, ShortMessagesAreMalformed) {
    // Two bytes cannot hold the four-byte header, yet the answer still quotes both of them.
    EXPECT_EQ(engine.dispatch(Bytes{0x89, 0x00}), -1);
    ASSERT_EQ(controller.frames.size(), 1u);
    EXPECT_EQ(RecordingController::messageOf(controller.frames[0]), (Bytes{0xA2, 0, 0, 0, 0x02, 0x04, 2, 0x89, 0x00}));
    EXPECT_EQ(engine.dispatch(Bytes{}), -1);
}

TEST_F(EngineTest, DataMessagesAreDeliveredByChannel) {
    // Counter 07 00 00 is 7 and the status is 0x33. The three bits set in 0x25 announce three
    // fields, all low byte first: 2C 01 is 300, 05 is 5, and 78 56 34 12 is 0x12345678.
    const Bytes data{0x00, 0x07, 0x00, 0x00, 0x33, 0x00, 0x25, 0x2C, 0x01, 0x05, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(engine.dispatch(data), Engine::kDataParsed);
    EXPECT_EQ(controller.counters, std::vector<std::uint32_t>{7});
    EXPECT_EQ(controller.statusNotifications, 1);
    EXPECT_EQ(controller.values, (std::vector<std::pair<int, std::uint32_t>>{{13, 300}, {10, 5}, {8, 0x12345678}}));
    EXPECT_EQ(engine.lastStatus(), 0x33);
    // The message is emptied once delivered, so a controller has to take the values during its
    // callbacks.
    EXPECT_TRUE(engine.incomingData().data().empty());
}

TEST_F(EngineTest, TruncatedDataMessagesAreAnsweredAsMalformed) {
    const Bytes truncated[] = {
        {0x00, 0, 0, 0, 0x01, 0x00, 0x80, 0x01},        // wide start needs 9 bytes
        {0x00, 0, 0, 0, 0x01, 0x00, 0x01, 0x01, 0x02},  // utility field cut short
        {0x00, 0, 0, 0, 0x01, 0x00},
    };
    for (const Bytes& message : truncated) {
        controller.frames.clear();
        EXPECT_EQ(engine.dispatch(message), -1);
        ASSERT_EQ(controller.frames.size(), 1u);
        // Index 4 is the first payload byte; 0x02 is also what the short message above gets.
        EXPECT_EQ(RecordingController::messageOf(controller.frames[0])[4], 0x02);
    }
    // Checked after all three: no value is delivered from a message that turns out to be cut
    // short.
    EXPECT_TRUE(controller.values.empty());
}

TEST_F(EngineTest, OutgoingDataMessageWritesFieldsInFlagOrderAndAdvancesTheCounter) {
    EXPECT_EQ(engine.sendData(), -1);  // no data element: nothing to send
    engine.outgoingData().setStatus(0x07);
    // Added before the depth, yet its 05 is written after the depth's 2C 01, because the flags
    // decide the order and not the calls.
    engine.outgoingData().addData<HandPosElement>().set(5);
    engine.outgoingData().addData<DepthElement>().set(300);
    EXPECT_EQ(engine.sendData(), 0);
    ASSERT_EQ(controller.frames.size(), 1u);
    EXPECT_EQ(RecordingController::messageOf(controller.frames[0]),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x24, 0x2C, 0x01, 0x05}));
    // The frame carried counter 0 and the engine moved on afterwards; the refused first call did
    // not count.
    EXPECT_EQ(engine.counter(), 1u);
}

TEST_F(EngineTest, AFailingReplyHandlerFailsTheDispatch) {
    // Any non-zero result would do as a failure here; dispatch returns -1 and not the handler's
    // own 5.
    controller.replyResult = 5;
    EXPECT_EQ(engine.dispatch(Bytes{0xC1, 0, 0, 0}), -1);
}

}  // namespace
}  // namespace bls_2010
