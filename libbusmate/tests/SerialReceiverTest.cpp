// The receive path over bad input: whatever arrives, the read ends with a frame or with
// none, and a good message after bad bytes still comes through.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Cobs.h"
#include "CrcCcitt.h"
#include "MemorySource.h"
#include "ScriptedBus.h"
#include "SerialMessage.h"
#include "SerialReceiver.h"

using namespace NV_CAN;
using busmate_test::frameText;
using Bytes = std::vector<uint8_t>;

namespace {

// Feeds raw bytes through a pipe into a receiver of COBS-framed messages and compares what each
// read yields with fixed text. The fixture keeps one pipe and one receiver for the length of a
// test, so bytes and partial messages left by one read carry over to the next. Small builders
// supply a good message, one whose CRC fails, and joined sequences. The last test uses a memory
// source instead, where reads end with the data and not with the clock.
class Line : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(ends_), 0);
        receiver_ = SerialReceiver(ends_[0]);
    }
    void TearDown() override {
        close(ends_[0]);
        close(ends_[1]);
    }
    void feed(const Bytes& bytes) {
        ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string readOne() {
        can_frame frame{};
        return receiver_.readFrame(frame, std::chrono::milliseconds(200)) > 0 ? frameText(frame) : "none";
    }

    int ends_[2]{-1, -1};
    SerialReceiver receiver_{-1};
};

const can_frame GOOD = busmate_test::replyFrom(0x1234, {0x01, 0x02, 0x00, 0x0A, 0x3D, 0x09});
const char* const GOOD_TEXT = "80001234:6:01 02 00 0a 3d 09";

Bytes good() { return buildWireMessage(GOOD, PROXY_FRAME_KIND); }

// The last byte of the built message is the high byte of its CRC. Flipping one bit there before
// encoding leaves the COBS framing intact, so the message fails at the CRC comparison and nowhere
// earlier.
Bytes withBadCrc() {
    Bytes message = buildFrameMessage(GOOD, PROXY_FRAME_KIND);
    message.back() ^= 0x01;
    Bytes wire{0};
    cobs::encode(message, wire);
    wire.push_back(0);
    return wire;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace

TEST_F(Line, BadInputNeverHidesTheNextGoodMessage) {
    const Bytes whole = good();
    // These 7 bytes are 00 02 86 01 01 03 34: block code 03 promises two bytes but one has arrived
    // when the next message's leading zero cuts it off.
    const Bytes truncated(whole.begin(), whole.begin() + 7);
    const struct {
        const char* name;
        Bytes line;
        std::vector<std::string> reads;
    } cases[] = {
        {"good", good(), {GOOD_TEXT}},
        {"lone delimiters are skipped", concat({{0, 0, 0}, good()}), {GOOD_TEXT}},
        {"wrong crc", concat({withBadCrc(), good()}), {"none", GOOD_TEXT}},
        {"garbage", concat({{0x55, 0x13, 0xFE, 0x00}, good()}), {"none", GOOD_TEXT}},
        {"truncated", concat({truncated, good()}), {"none", GOOD_TEXT}},
        {"oversized run", concat({Bytes(600, 0x41), good()}), {"none", GOOD_TEXT}},
        {"one foreign kind is tolerated", concat({buildWireMessage(GOOD, 0x81), good()}), {GOOD_TEXT}},
        {"two foreign kinds end the read",
         concat({buildWireMessage(GOOD, 0x81), buildWireMessage(GOOD, 0x90), good()}),
         {"none", GOOD_TEXT}},
    };
    // The cases share the pipe and the receiver, so a case that left bytes behind would spoil the
    // reads of the case after it.
    for (const auto& c : cases) {
        feed(c.line);
        std::vector<std::string> reads;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            reads.push_back(readOne());
        }
        EXPECT_EQ(reads, c.reads) << c.name;
    }
}

TEST_F(Line, ReceiveStatusTellsWhatArrived) {
    const struct {
        Bytes line;
        ReceiveStatus status;
    } cases[] = {
        {{0x00}, ReceiveStatus::Empty},       {{0x05, 0x01, 0x00}, ReceiveStatus::Invalid},
        {withBadCrc(), ReceiveStatus::Empty},  // its leading delimiter first
        {{}, ReceiveStatus::Invalid},          // then the message itself
        {good(), ReceiveStatus::Empty},       {{}, ReceiveStatus::Valid},
        {{0x00}, ReceiveStatus::Empty},  // the valid read took its closing delimiter
    };
    for (const auto& c : cases) {
        // A row with an empty line feeds nothing, and its call reads on in bytes fed by the row
        // before. That is how one wire message gives Empty for its leading zero and then Invalid
        // or Valid.
        if (!c.line.empty()) {
            feed(c.line);
        }
        Bytes out;
        EXPECT_EQ(receiver_.receiveCobsMessage(out, std::chrono::milliseconds(100)), c.status);
    }
}

TEST_F(Line, ValidMessageComesWithoutItsCrc) {
    feed(good());
    Bytes out;
    EXPECT_EQ(receiver_.receiveCobsMessage(out, std::chrono::milliseconds(100)), ReceiveStatus::Empty);
    EXPECT_EQ(receiver_.receiveCobsMessage(out, std::chrono::milliseconds(100)), ReceiveStatus::Valid);
    // Kind, three zeros, the id 0x80001234 low byte first, length 6 and six data bytes make 15;
    // the two CRC bytes are gone.
    EXPECT_EQ(out, (Bytes{0x86, 0, 0, 0, 0x34, 0x12, 0, 0x80, 6, 0x01, 0x02, 0x00, 0x0A, 0x3D, 0x09}));
}

TEST_F(Line, MessageCutByTheWindowIsCompletedByTheNextRead) {
    const Bytes wire = good();
    // Six bytes end inside the message, so the first read runs out its window. The receiver has to
    // keep them, since the second half does not decode alone.
    feed(Bytes(wire.begin(), wire.begin() + 6));
    EXPECT_EQ(readOne(), "none");
    feed(Bytes(wire.begin() + 6, wire.end()));
    EXPECT_EQ(readOne(), GOOD_TEXT);
}

TEST_F(Line, LengthFieldAboveEightCopiesEightBytes) {
    can_frame wide = busmate_test::replyFrom(0x77, {1, 2, 3, 4, 5, 6, 7, 8});
    Bytes message = buildFrameMessage(wide, PROXY_FRAME_KIND);
    message[8] = 12;
    // The old CRC covered length 8, so it is dropped and computed again over the changed bytes,
    // low byte first. With the old one the message would fail as a wrong CRC.
    message.resize(message.size() - 2);
    const uint16_t crc = CRC_CCITT::calcCrc(message.data(), message.size());
    message.push_back(static_cast<uint8_t>(crc));
    message.push_back(static_cast<uint8_t>(crc >> 8));
    Bytes wire{0};
    cobs::encode(message, wire);
    wire.push_back(0);
    feed(wire);
    can_frame frame{};
    ASSERT_GT(receiver_.readFrame(frame, std::chrono::milliseconds(200)), 0);
    EXPECT_EQ(frame.can_dlc, 12);
    EXPECT_EQ(Bytes(frame.data, frame.data + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(LineFromMemory, DecodesWhateverTheChunksAndNeverWaitsForTheWindow) {
    const Bytes wire = concat({good(), {0x00}, withBadCrc(), good()});
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{16}, size_t{256}}) {
        SerialReceiver receiver(std::make_unique<MemorySource>(wire, chunk));
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::string> frames;
        // The first three reads give the good frame, none for the bad CRC after skipping the lone
        // zeros, and the second good frame. The other three find the source used up.
        for (int read = 0; read < 6; ++read) {
            can_frame frame{};
            // An hour's window: a receiver that waited on real time would never get through.
            frames.push_back(receiver.readFrame(frame, std::chrono::hours(1)) > 0 ? frameText(frame) : "none");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << chunk;
        EXPECT_EQ(frames, (std::vector<std::string>{GOOD_TEXT, "none", GOOD_TEXT, "none", "none", "none"})) << chunk;
    }
}
