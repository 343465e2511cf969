// The receive fuzzer's seeds stay what a CAN proxy sends: after the byte that picks the
// read size, every message of the line is a frame.
#include <gtest/gtest.h>

#include "MemorySource.h"
#include "SerialReceiver.h"
#include "fuzz_seeds.h"

namespace NV_CAN {
namespace {

TEST(FuzzSeeds, ProxyLinesAreFramesOnly) {
    const auto seeds = vardex::fuzz_seeds::read("libbusmate/fuzz/seeds/busmate_serial_receive_fuzzer");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        ASSERT_GE(bytes.size(), 2u) << name;
        const std::vector<uint8_t> line(bytes.begin() + 1, bytes.end());
        const size_t messages = vardex::fuzz_seeds::framedMessages(line);
        SerialReceiver receiver(std::make_unique<MemorySource>(line, size_t{bytes[0]} + 1));
        size_t frames = 0;
        can_frame frame{};
        while (receiver.readFrame(frame, std::chrono::milliseconds(200)) > 0) ++frames;
        EXPECT_GT(frames, 0u) << name;
        EXPECT_EQ(frames, messages) << name;
    }
}

}  // namespace
}  // namespace NV_CAN
