// The node fuzzer's seeds stay what the CAN tool sends its proxy: every frame of the line
// is a host frame message.
#include <gtest/gtest.h>

#include "bench/can/proxy_message.hpp"
#include "bench/core/frame_splitter.hpp"
#include "bench/core/line_codec.hpp"
#include "fuzz_seeds.h"

namespace bench {
namespace {

TEST(FuzzSeeds, ToolLinesAreHostFrameMessages) {
    const auto seeds = vardex::fuzz_seeds::read("bench/can/fuzz/seeds/bench_node_fuzzer");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        FrameSplitter splitter;
        size_t runs = 0;
        size_t frames = 0;
        splitter.feed(bytes, [&](std::span<const std::uint8_t> run) {
            ++runs;
            const auto message = decodeLineFrame(run);
            if (message && parseHostFrameMessage(*message)) ++frames;
        });
        EXPECT_GT(runs, 0u) << name;
        EXPECT_EQ(frames, runs) << name;
    }
}

}  // namespace
}  // namespace bench
