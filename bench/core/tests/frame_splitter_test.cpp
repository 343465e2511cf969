/*
 * Feeds chunks of bytes to a splitter and compares the runs it hands out. Only zeros may cut a
 * run, wherever the chunks happen to end, and an oversized run must vanish whole without harming
 * the next one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/core/frame_splitter.hpp"

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> split(FrameSplitter& splitter, const std::vector<Bytes>& chunks) {
    std::vector<Bytes> runs;
    for (const Bytes& chunk : chunks) {
        // Each run is copied, because the splitter clears its buffer after the sink returns and a
        // stored span would go stale.
        splitter.feed(chunk, [&](std::span<const std::uint8_t> run) { runs.emplace_back(run.begin(), run.end()); });
    }
    return runs;
}

TEST(FrameSplitter, CutsRunsBetweenDelimiters) {
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<Bytes> runs;
    };
    const std::vector<Case> cases = {
        {"two frames in one chunk", {{0, 1, 2, 0, 0, 3, 0}}, {{1, 2}, {3}}},
        {"frame across chunks", {{0, 1}, {2}, {3, 0}}, {{1, 2, 3}}},
        {"lone delimiters", {{0, 0, 0, 0}}, {}},
        {"unterminated tail waits", {{0, 5, 6}}, {}},
        {"garbage before the first delimiter is a run", {{9, 9, 0, 1, 0}}, {{9, 9}, {1}}},
    };
    for (const Case& c : cases) {
        // A new splitter for each case keeps an unterminated tail from leaking into the next one.
        FrameSplitter splitter;
        EXPECT_EQ(split(splitter, c.chunks), c.runs) << c.name;
    }
}

TEST(FrameSplitter, DropsOversizedRunAndRecovers) {
    FrameSplitter splitter(4);
    // The byte 5 is the fifth and drops the run, 6 and 7 are skipped, and the following zero
    // counts one loss and lets 8, 9 through.
    const auto runs = split(splitter, {{0, 1, 2, 3, 4}, {5, 6, 7}, {0, 8, 9, 0}});
    EXPECT_EQ(runs, (std::vector<Bytes>{{8, 9}}));
    EXPECT_EQ(splitter.droppedRuns(), 1u);
}

TEST(FrameSplitter, RunOfExactlyTheLimitIsKept) {
    FrameSplitter splitter(4);
    EXPECT_EQ(split(splitter, {{0, 1, 2, 3, 4, 0}}), (std::vector<Bytes>{{1, 2, 3, 4}}));
    EXPECT_EQ(splitter.droppedRuns(), 0u);
}

TEST(FrameSplitter, ResetForgetsAPartialRun) {
    FrameSplitter splitter;
    // This hands out nothing, as 1, 2 has no closing zero; without the reset the next call would
    // give 1, 2, 3.
    split(splitter, {{0, 1, 2}});
    splitter.reset();
    EXPECT_EQ(split(splitter, {{3, 0}}), (std::vector<Bytes>{{3}}));
}

}  // namespace
}  // namespace bench
