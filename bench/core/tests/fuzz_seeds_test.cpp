// The line fuzzer's seeds stay lines as the host and the manikins send them: every run
// between delimiters is a frame that decodes.
#include <gtest/gtest.h>

#include "bench/core/frame_splitter.hpp"
#include "bench/core/line_codec.hpp"
#include "fuzz_seeds.h"

namespace bench {
namespace {

TEST(FuzzSeeds, LinesAreFramesThatDecode) {
    const auto seeds = vardex::fuzz_seeds::read("bench/core/fuzz/seeds/bench_line_fuzzer");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        FrameSplitter splitter(256);
        size_t runs = 0;
        size_t decoded = 0;
        splitter.feed(bytes, [&](std::span<const std::uint8_t> run) {
            ++runs;
            if (decodeLineFrame(run)) ++decoded;
        });
        EXPECT_GT(runs, 0u) << name;
        EXPECT_EQ(decoded, runs) << name;
        EXPECT_EQ(splitter.droppedRuns(), 0u) << name;
    }
}

}  // namespace
}  // namespace bench
