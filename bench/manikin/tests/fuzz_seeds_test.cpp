// The message fuzzer's seeds stay commands as vardex sends them (framing and CRC taken
// off): each decodes as the command its name gives.
#include <gtest/gtest.h>

#include "bench/manikin/incoming_message.hpp"
#include "fuzz_seeds.h"

namespace bench {
namespace {

TEST(FuzzSeeds, MessagesAreTheCommandsTheirNamesSay) {
    const auto seeds = vardex::fuzz_seeds::read("bench/manikin/fuzz/seeds/bench_manikin_message_fuzzer");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        const IncomingMessage incoming = decodeIncomingMessage(bytes);
        ASSERT_EQ(incoming.kind, IncomingMessage::Kind::Command) << name;
        // "command-ID" or "command-ID-ITEM"
        EXPECT_EQ(incoming.command.id, std::stoi(name.substr(name.find('-') + 1))) << name;
    }
}

}  // namespace
}  // namespace bench
