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
        const size_t runs = vardex::fuzz_seeds::framedMessages(bytes);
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
