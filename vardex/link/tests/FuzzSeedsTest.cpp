// The receive fuzzer's seeds stay what a manikin answers: every frame of the line is a
// message, and the answers identify the manikin.
#include <gtest/gtest.h>

#include "BLS2010Manikin.h"
#include "bls2010/FrameReceiver.h"
#include "fuzz/ScriptedPort.h"
#include "fuzz_seeds.h"

namespace {

TEST(FuzzSeeds, ManikinAnswersAreMessagesThatIdentifyIt) {
    const auto seeds = vardex::fuzz_seeds::read("vardex/link/fuzz/seeds/vardex_link_receive_fuzzer");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        size_t runs = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != 0 && (i + 1 == bytes.size() || bytes[i + 1] == 0)) ++runs;
        }
        size_t messages = 0;
        bls_2010::FrameReceiver receiver([&messages](std::span<const std::uint8_t>) { ++messages; });
        receiver.feed(bytes);
        EXPECT_GT(messages, 0u) << name;
        EXPECT_EQ(messages, runs) << name;

        vardex::fuzz::ScriptedPort port(bytes);
        vardex::BLS2010Manikin manikin(port);
        EXPECT_TRUE(manikin.readDeviceInfo().has_value()) << name;
    }
}

}  // namespace
