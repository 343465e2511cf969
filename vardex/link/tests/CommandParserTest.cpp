/*
 * Feeds command messages to an engine one table row at a time and checks everything that follows
 * from each. A row gives the command id and body, the expected dispatch result, the status reply
 * if one is due, and the body that the parsed command writes back. Accepted commands must reach
 * the controller and survive being serialised again; refused ones must leave the engine's incoming
 * command empty. The small helpers above the table build the bodies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "RecordingController.h"
#include "bls2010/Engine.h"

namespace bls_2010 {
namespace {

using testing::RecordingController;

Bytes command(std::uint8_t id, const Bytes& body) {
    // Sized first: GCC 12 at -O3 warns falsely about inserting into a 4-byte vector.
    Bytes message(4 + body.size(), 0x00);
    // Bit 7 marks a command, so id 22 becomes 0x96. The three counter bytes after it stay zero.
    message[0] = static_cast<std::uint8_t>(0x80 | id);
    std::copy(body.begin(), body.end(), message.begin() + 4);
    return message;
}

// No terminator is added; rows that need zero bytes between strings spell them out.
Bytes text(const std::string& characters) { return Bytes(characters.begin(), characters.end()); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct Row {
    std::uint8_t id;
    Bytes body;
    // In this table 1 goes with a command that was parsed and passed on, a negative code with one
    // that was refused.
    int result;
    std::optional<std::uint8_t> statusReply;  // status byte of the answer, if any
    // An empty Bytes still expects a parsed command, one that writes only its header; nullopt
    // expects no command at all.
    std::optional<Bytes> reparsedBody;        // what the parsed elements write back
};

Bytes guidelinesWrite() {
    Bytes body{0xFF, 0xFF};
    for (int i = 0; i < 48; ++i) {
        // Distinct values from 1 to 48 make a shifted or swapped byte show up in the comparison.
        body.push_back(static_cast<std::uint8_t>(i + 1));
    }
    body.push_back(0x77);  // positions 54 and 55 are not read
    body.push_back(0x78);
    return join({body, text("ID")});
}

// What a parsed write form of command 22 writes back: the block with its unused
// positions (12-15, 17) zero and the flag as 0 or 1.
Bytes guidelinesWriteReparsed() {
    Bytes body{0xFF, 0xFF};
    for (int i = 0; i < 48; ++i) {
        // Positions count from 0 at the start of the message: four header bytes and two 0xFF put
        // the first block byte at 6. Position 49 is therefore i = 43, which was sent as 44.
        const int position = i + 6;
        const bool unused = (position >= 12 && position <= 15) || position == 17;
        std::uint8_t value = unused ? 0 : static_cast<std::uint8_t>(i + 1);
        if (position == 49) {
            value = 0;  // 44 is not 1, so the flag is false
        }
        body.push_back(value);
    }
    return join({body, text("ID")});
}

// Many ids appear in pairs, one body just short of a limit and one that meets it: id 18 takes
// exactly ten characters, so nine and eleven both give -12. Some accepted bodies come back
// changed: id 42 without a body writes 1, id 63 cuts 40 characters to 32, id 67 stops at the first
// zero, and id 53 drops the zeros between its strings. Codes -48 to -51 draw no status reply.
const std::vector<Row> kRows = {
    {0, {0xFF}, 1, std::nullopt, Bytes{0xFF}},
    {1, {}, -48, std::nullopt, std::nullopt},
    {1, {0x00}, 1, std::nullopt, Bytes{0x00}},
    {1, {0xFF}, -48, std::nullopt, std::nullopt},
    {1, {0xFF, 0x01}, 1, std::nullopt, Bytes{0xFF, 0x01}},
    {2, {1, 2, 3, 4, 2, 0xAA}, -49, std::nullopt, std::nullopt},
    {2, {1, 2, 3, 4, 1, 0xAA}, 1, std::nullopt, Bytes{1, 2, 3, 4, 1, 0xAA}},
    {3, {0xFF}, -47, 2, std::nullopt},
    {4, {0xFB}, 1, std::nullopt, Bytes{0xFB}},
    {8, {7}, 1, std::nullopt, Bytes{7}},
    {8, {7, 8}, -9, 2, std::nullopt},
    {9, {}, 1, std::nullopt, Bytes{}},
    {11, {0xFF}, -50, std::nullopt, std::nullopt},
    {14, {}, -22, 2, std::nullopt},
    {15, {1, 2}, -23, 2, std::nullopt},
    {16, {0}, -10, 2, std::nullopt},
    {16, {0, 1}, 1, std::nullopt, Bytes{0, 1}},
    {18, text("123456789"), -12, 2, std::nullopt},
    {18, text("12345678901"), -12, 2, std::nullopt},
    {18, text("1234567890"), 1, std::nullopt, text("1234567890")},
    {22, {0}, -16, 2, std::nullopt},
    {22, {0, 0xFF}, 1, std::nullopt, Bytes{0, 0xFF}},
    {22, join({{2, 0xFF}, text(std::string(24, 'g'))}), -16, 2, std::nullopt},
    {22, join({{2, 0xFF}, text(std::string(25, 'g'))}), 1, std::nullopt, join({{2, 0xFF}, text(std::string(25, 'g'))})},
    {22, join({{0xFF, 0xFF}, Bytes(47, 1)}), -16, 2, std::nullopt},
    {22, guidelinesWrite(), 1, std::nullopt, guidelinesWriteReparsed()},
    {24, {0xFF, 0x34}, -18, 2, std::nullopt},
    {24, {0xFF, 0x34, 0x12}, 1, std::nullopt, Bytes{0xFF, 0x34, 0x12}},
    {39, {}, -35, 2, std::nullopt},
    {40, {0xFF, 1}, -36, 2, std::nullopt},
    {41, {}, -37, 2, std::nullopt},
    {42, {}, 1, std::nullopt, Bytes{1}},
    {42, {2}, 1, std::nullopt, Bytes{2}},
    {43, {}, -39, 2, std::nullopt},
    {49, {1}, -40, 2, std::nullopt},
    {51, {0xFF, 1}, -41, 2, std::nullopt},
    {53, {0xFF, 1, 2, 3, 4}, -42, 2, std::nullopt},
    {53, join({{0xFF, 1, 2, 3, 4, 5, 0}, text("pw"), {0, 0}}), -42, 2, std::nullopt},
    {53, join({{0xFF, 1, 2, 3, 4, 5}, text("n"), {0}, text("p"), {0}, text("1"), {0}, text("2"), {0}}), 1, std::nullopt,
     join({{0xFF, 1, 2, 3, 4, 5}, text("np12")})},
    {55, {0xFF}, -43, 2, std::nullopt},
    {59, {}, -44, 2, std::nullopt},
    {63, {0xFF}, -45, 2, std::nullopt},
    {63, join({{0xFF}, text("ab")}), 1, std::nullopt, join({{0xFF}, text("ab")})},
    {63, join({{0xFF}, text(std::string(40, 'n'))}), 1, std::nullopt, join({{0xFF}, text(std::string(32, 'n'))})},
    {67, {}, -46, 2, std::nullopt},
    {67, join({text("event"), {0, 0x55}}), 1, std::nullopt, text("event")},
    {69, {0}, 1, std::nullopt, Bytes{}},
    {71, {0xFF, 1, 2, 3}, -51, std::nullopt, std::nullopt},
    {71, {0xFF, 0x70, 0x11, 0x01, 0x00}, 1, std::nullopt, Bytes{0xFF, 0x70, 0x11, 0x00, 0x00}},
    {113, {0x8E}, -28, 2, std::nullopt},
    {113, {0x8E, 5}, 1, std::nullopt, Bytes{0x8E, 5}},
    {116, {0x8B, 5, 6}, -29, 2, std::nullopt},
    {117, {0xFF}, -30, 2, std::nullopt},
    {117, {0xFF, 1}, 1, std::nullopt, Bytes{0xFF, 1, 0}},
    {120, {0xFF}, -33, 2, std::nullopt},
    {125, {1, 2}, -27, 2, std::nullopt},
    {125, {1, 2, 3}, 1, std::nullopt, Bytes{1, 2, 3}},
    {13, {}, -2, 0, std::nullopt},
    {126, {1, 2}, -2, 0, std::nullopt},
};

TEST(CommandParser, EveryLengthRuleAndErrorCode) {
    for (const Row& row : kRows) {
        SCOPED_TRACE("id " + std::to_string(row.id) + " body size " + std::to_string(row.body.size()));
        RecordingController controller;
        // A new controller and engine for every row, so frames, command ids and the incoming
        // command cannot carry over from the row before.
        Engine engine(controller);
        const Bytes message = command(row.id, row.body);

        EXPECT_EQ(engine.dispatch(message), row.result);

        if (row.statusReply) {
            // Guards the frames[0] access below. A failed ASSERT ends the whole test, so later
            // rows are not run, while a failed EXPECT lets them continue.
            ASSERT_EQ(controller.frames.size(), 1u);
            const Bytes reply = RecordingController::messageOf(controller.frames[0]);
            // The reply has id 34 (0xA2 with bit 7) and a zero counter, then the status, 0x04, the
            // length of the refused message and that message in full. For id 8 with body 7, 8 that
            // is A2 00 00 00 02 04 06 88 00 00 00 07 08. The length fits one byte because the
            // longest message here has 58.
            Bytes expected{0xA2, 0x00, 0x00, 0x00, *row.statusReply, 0x04, static_cast<std::uint8_t>(message.size())};
            for (const std::uint8_t byte : message) expected.push_back(byte);
            EXPECT_EQ(reply, expected);
        } else {
            EXPECT_TRUE(controller.frames.empty());
        }
        if (row.reparsedBody) {
            ASSERT_EQ(controller.commandIds, std::vector<int>{row.id});
            Bytes written;
            ASSERT_EQ(engine.incomingCommand().serialise(written), 0);
            // Comparing with a rebuilt message checks the header as well as the body.
            EXPECT_EQ(written, command(row.id, *row.reparsedBody));
        } else {
            EXPECT_TRUE(controller.commandIds.empty());
            // A refused command must not stay behind half parsed.
            EXPECT_EQ(engine.incomingCommand().id(), CMessage::kEmptyId);
        }
    }
}

}  // namespace
}  // namespace bls_2010
