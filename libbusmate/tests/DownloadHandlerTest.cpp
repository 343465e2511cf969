// Firmware download against a node that grants a fixed window.
#include <gtest/gtest.h>

#include "HandlerHarness.h"

using namespace NV_CAN;
using namespace busmate_test;
using Lines = std::vector<std::string>;

namespace {

constexpr uint8_t NODE = 6;
constexpr uint32_t NODE_ID = 0x600;

// Grants `window` bytes at the start and again each time they are used up.
struct WindowNode {
    // Sent as two bytes, low byte first, so 240 goes out as f0 00.
    uint16_t window;
    bool answerFinish = true;
    bool refuseData = false;
    // Length of the start acknowledgement. Five bytes carry the whole window; 4 cuts off its high
    // byte and makes the grant incomplete.
    uint8_t startLength = 5;
    uint32_t used = 0;

    std::vector<can_frame> operator()(const can_frame& request) {
        const auto grant = [this](uint8_t command, uint8_t accepted) {
            can_frame ack = replyFrom(
                NODE_ID, {command, NODE, accepted, static_cast<uint8_t>(window), static_cast<uint8_t>(window >> 8)});
            return std::vector<can_frame>{ack};
        };
        switch (request.data[0]) {
            case UpdateStart: {
                auto ack = grant(0x10, 1);
                ack[0].can_dlc = startLength;
                return ack;
            }
            case UpdateData:
                // The first two bytes are the command and the node, so a frame carries at most 6
                // image bytes. With a window of 12 the first frame brings the count to 6 and gets
                // no reply; the second reaches 12, is acknowledged, and the count starts again
                // from 0.
                used += request.can_dlc - 2u;
                // A data frame without image bytes is answered at once, since it can never use up
                // a window.
                if (used < window && request.can_dlc > 2) {
                    return {};
                }
                used = 0;
                return grant(0x12, refuseData ? 0 : 1);
            case UpdateFinish:
                return answerFinish ? std::vector<can_frame>{replyFrom(NODE_ID, {0x13, NODE, 1})}
                                    : std::vector<can_frame>{};
            default:
                return {};
        }
    }
};

struct Download {
    Lines calls;
    std::vector<can_frame> written;
    bool result;
};

Download download(WindowNode node, uint32_t length) {
    // The node is this function's own copy, so each run starts with nothing used. std::ref makes
    // the harness call that copy instead of making another.
    HandlerHarness harness(std::ref(node));
    TaskStructure task = harness.task(UpdateStart, NODE, nullptr);
    task.module = static_cast<Loadmodule_Id>(2);
    // Filled by appending: GCC 12 at -O3 warns falsely on resizing an empty vector here.
    task.image.reserve(length);
    // Each byte is its position modulo 256, so a lost, repeated or reordered byte shows up in the
    // frames. dataFrames rebuilds the same pattern.
    for (uint32_t i = 0; i < length; ++i) {
        task.image.push_back(static_cast<uint8_t>(i));
    }
    task.length = length;
    const bool result = handleDownload(task, harness.context);
    EXPECT_TRUE(task.image.empty()) << "the image is released whatever the outcome";
    return {harness.log.lines(), harness.node->written(), result};
}

// The data frames expected for an image of this length, 6 bytes to a frame. For 100 bytes that is
// 16 full frames and a last one with bytes 96 to 99, "7e5:6:12 06 60 61 62 63"; for 0 there are
// none. Window ends inside a frame are not modelled, so a case needs a window that is a multiple
// of 6 or covers the image.
Lines dataFrames(uint32_t length) {
    Lines frames;
    for (uint32_t sent = 0; sent < length; sent += 6) {
        std::string text = "7e5:" + std::to_string(2 + std::min(6u, length - sent)) + ":12 06";
        for (uint32_t i = sent; i < std::min(sent + 6, length); ++i) {
            // Room for a space, two hex digits and the terminating null.
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02x", static_cast<uint8_t>(i));
            text += byte;
        }
        frames.push_back(text);
    }
    return frames;
}

Lines concat(Lines first, const Lines& second, const Lines& third) {
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), third.begin(), third.end());
    return first;
}

}  // namespace

TEST(DownloadHandler, WindowsProgressAndFinish) {
    // In the last row 120 bytes make ten windows of 12, each worth 10 percent. Only nine Result
    // calls are expected, as the tenth window ends the image and its 100 is held back for the
    // final Completed. An empty image still needs the start and finish frames.
    const struct {
        const char* name;
        uint16_t window;
        uint32_t length;
        Lines calls;
    } cases[] = {
        {"empty image", 240, 0, {"6 19 Completed percent(100)"}},
        {"window larger than the image: no acknowledgement awaited", 200, 100, {"6 19 Completed percent(100)"}},
        // 100 only once the node has accepted the finish.
        {"window ends with the image", 100, 100, {"6 19 Completed percent(100)"}},
        {"window of 12 over 120 bytes",
         12,
         120,
         {"6 18 Result percent(10)", "6 18 Result percent(20)", "6 18 Result percent(30)", "6 18 Result percent(40)",
          "6 18 Result percent(50)", "6 18 Result percent(60)", "6 18 Result percent(70)", "6 18 Result percent(80)",
          "6 18 Result percent(90)", "6 19 Completed percent(100)"}},
    };
    for (const auto& c : cases) {
        const Download run = download(WindowNode{c.window}, c.length);
        EXPECT_TRUE(run.result) << c.name;
        EXPECT_EQ(run.calls, c.calls) << c.name;
        EXPECT_EQ(framesText(run.written), concat({"7e5:3:10 06 02"}, dataFrames(c.length), {"7e5:3:13 06 02"}))
            << c.name;
    }
}

TEST(DownloadHandler, FailuresAreReportedUnderTheStepThatFailed) {
    // The middle number of each log line is the step: 16, 18 and 19 are 0x10, 0x12 and 0x13, the
    // start, data and finish commands. The refused data case stops after 3 frames, the start and
    // the two that fill a window of 12; its 10 percent is reported even though the node then
    // refuses. The last case sends 1 + 20 + 1 = 22 frames, since 120 bytes fit into the 240
    // granted.
    const struct {
        const char* name;
        WindowNode node;
        Lines calls;
        size_t framesWritten;
    } cases[] = {
        {"start acknowledgement of length 4", WindowNode{12, true, false, 4}, {"6 16 NoResult null"}, 1},
        {"refused data acknowledgement",
         WindowNode{12, true, true},
         {"6 18 Result percent(10)", "6 18 NoResult null"},
         3},
        {"no reply to the finish", WindowNode{240, false}, {"6 19 NoResult null"}, 1 + 20 + 1},
    };
    for (const auto& c : cases) {
        const Download run = download(c.node, 120);
        EXPECT_FALSE(run.result) << c.name;
        EXPECT_EQ(run.calls, c.calls) << c.name;
        EXPECT_EQ(run.written.size(), c.framesWritten) << c.name;
    }
}

TEST(DownloadHandler, EmptyWindowGetsEmptyDataFramesUntilTheNodeGrantsMore) {
    // Counts the empty grants. The start uses one and the first empty data frame the other; the
    // second empty data frame is granted 6 bytes. So exactly two empty frames come before the
    // image bytes.
    int grantsLeft = 2;
    HandlerHarness harness([&grantsLeft](const can_frame& request) -> std::vector<can_frame> {
        if (request.data[0] == UpdateStart || (request.data[0] == UpdateData && request.can_dlc == 2)) {
            const uint8_t window = grantsLeft-- > 0 ? 0 : 6;
            return {replyFrom(NODE_ID, {request.data[0], NODE, 1, window, 0})};
        }
        if (request.data[0] == UpdateFinish) {
            return {replyFrom(NODE_ID, {0x13, NODE, 1})};
        }
        // The frame with the three image bytes gets no reply. None is needed, because the image
        // ends before the window of 6 is used up.
        return {};
    });
    TaskStructure task = harness.task(UpdateStart, NODE, nullptr);
    task.image = {0xA1, 0xA2, 0xA3};
    task.length = 3;
    EXPECT_TRUE(handleDownload(task, harness.context));
    EXPECT_EQ(framesText(harness.node->written()),
              (Lines{"7e5:3:10 06 00", "7e5:2:12 06", "7e5:2:12 06", "7e5:5:12 06 a1 a2 a3", "7e5:3:13 06 00"}));
    EXPECT_EQ(harness.log.lines(), Lines{"6 19 Completed percent(100)"});
}

namespace {

constexpr uint8_t OTHER_NODE = 7;
constexpr uint32_t OTHER_ID = 0x700;

can_frame windowAck(uint32_t from, uint8_t command, uint8_t node, uint8_t accepted, uint16_t window) {
    return replyFrom(from, {command, node, accepted, static_cast<uint8_t>(window), static_cast<uint8_t>(window >> 8)});
}

// Answers each request kind with a fixed list of replies (data frames only when the window
// of 6 is used up).
struct ListedAnswers {
    std::vector<can_frame> start;
    std::vector<can_frame> data;
    std::vector<can_frame> finish;

    // Nothing is counted here: each data frame gets the whole data list. That fits a grant of 6,
    // which one full frame uses up; the rows that grant 240 leave the list empty.
    std::vector<can_frame> operator()(const can_frame& request) const {
        switch (request.data[0]) {
            case UpdateStart:
                return start;
            case UpdateData:
                return data;
            case UpdateFinish:
                return finish;
            default:
                return {};
        }
    }
};

}  // namespace

TEST(DownloadHandler, OnlyTheAddressedNodesAnswerToTheRequestCounts) {
    const can_frame grant6 = windowAck(NODE_ID, 0x10, NODE, 1, 6);
    const can_frame grant240 = windowAck(NODE_ID, 0x10, NODE, 1, 240);
    const can_frame finished = replyFrom(NODE_ID, {0x13, NODE, 1});
    // Replies must match in sender, command, length and accepted flag, and most rows spoil one of
    // these. With 12 bytes and a grant of 6, the first window reports 50 percent before a faulty
    // renewal is noticed, while a grant of 240 goes straight to the finish. The last row puts
    // another node's refusals ahead of the right answers, so stopping at the first reply would
    // fail it.
    const struct {
        const char* name;
        ListedAnswers answers;
        Lines calls;
        bool result;
    } cases[] = {
        {"another node's grant does not start it",
         {{windowAck(OTHER_ID, 0x10, OTHER_NODE, 1, 240), windowAck(NODE_ID, 0x10, NODE, 0, 0)}, {}, {finished}},
         {"6 16 NoResult null"},
         false},
        {"a grant to another request does not start it",
         {{windowAck(NODE_ID, 0x12, NODE, 1, 240)}, {}, {finished}},
         {"6 16 NoResult null"},
         false},
        {"another node's grant does not renew the window",
         {{grant6}, {windowAck(OTHER_ID, 0x12, OTHER_NODE, 1, 6)}, {finished}},
         {"6 18 Result percent(50)", "6 18 NoResult null"},
         false},
        {"a data acknowledgement without its window does not renew it",
         {{grant6}, {replyFrom(NODE_ID, {0x12, NODE, 1})}, {finished}},
         {"6 18 Result percent(50)", "6 18 NoResult null"},
         false},
        {"a refused finish is a failure",
         {{grant240}, {}, {replyFrom(NODE_ID, {0x13, NODE, 0})}},
         {"6 19 NoResult null"},
         false},
        {"a refused finish after the last window shows no 100",
         {{grant6}, {windowAck(NODE_ID, 0x12, NODE, 1, 6)}, {replyFrom(NODE_ID, {0x13, NODE, 0})}},
         {"6 18 Result percent(50)", "6 19 NoResult null"},
         false},
        {"another node's finish is not this one's",
         {{grant240}, {}, {replyFrom(OTHER_ID, {0x13, OTHER_NODE, 1})}},
         {"6 19 NoResult null"},
         false},
        {"any reply after the finish request is not success",
         {{grant240}, {}, {replyFrom(NODE_ID, {0x01, NODE, 0x00, 0x0A, 0x3D, 0x09})}},
         {"6 19 NoResult null"},
         false},
        {"answers of others are passed over",
         {{windowAck(OTHER_ID, 0x10, OTHER_NODE, 0, 0), grant6},
          {windowAck(OTHER_ID, 0x12, OTHER_NODE, 0, 0), windowAck(NODE_ID, 0x12, NODE, 1, 6)},
          {replyFrom(OTHER_ID, {0x13, OTHER_NODE, 0}), finished}},
         {"6 18 Result percent(50)", "6 19 Completed percent(100)"},
         true},
    };
    for (const auto& c : cases) {
        HandlerHarness harness(c.answers);
        TaskStructure task = harness.task(UpdateStart, NODE, nullptr);
        task.module = static_cast<Loadmodule_Id>(2);
        // Twelve bytes make two full frames, so a grant of 6 has to be renewed exactly once before
        // the second.
        task.image.assign(12, 0xA5);
        task.length = 12;
        EXPECT_EQ(handleDownload(task, harness.context), c.result) << c.name;
        EXPECT_EQ(harness.log.lines(), c.calls) << c.name;
    }
}
