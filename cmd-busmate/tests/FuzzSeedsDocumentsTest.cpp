// The reply-document fuzzer's seeds stay replies that a node really gave: each task they
// drive completes and prints a JSON document.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "ReplayBus.h"
#include "ReplyScript.h"
#include "ResultDocument.h"
#include "fuzz_seeds.h"

namespace {

using namespace NV_CAN;

// Runs each seed along the fuzz target's path: two bytes choose the task and node, the rest become
// replies on a virtual clock.
TEST(FuzzSeeds, ReplyStreamsCompleteTheirTaskWithADocument) {
    const auto seeds = vardex::fuzz_seeds::read("cmd-busmate/fuzz/seeds/fuzz_cmd_busmate_documents");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        // Guards the reads of bytes 0 and 1, and the size minus 2, which would wrap around for a
        // shorter seed.
        ASSERT_GE(bytes.size(), 2u) << name;
        VirtualClock clock;
        BusLink bus;
        bus.attach(std::make_unique<ReplayBus>(reply_script::repliesFrom(bytes.data() + 2, bytes.size() - 2), clock));
        const std::atomic<bool> abort{false};
        HandlerContext context{bus, abort, clock};
        std::ostringstream progress;
        std::ostringstream errors;
        ResultDocument printer(progress, errors);
        bool completed = false;
        auto callback = [&](uint8_t node, TaskID task, void* record, TaskState state) {
            // The callback may run more than once, so a completion, once seen, is kept.
            completed = completed || state == Completed;
            printer.onCallback(node, task, record, state);
        };
        const auto task = reply_script::taskFor(bytes[0], bytes[1], callback);
        EXPECT_TRUE(dispatchTask(*task, context)) << name;
        EXPECT_TRUE(completed) << name;
        // With exceptions off, a parse failure gives a discarded value, so the test can name the
        // seed.
        EXPECT_FALSE(nlohmann::json::parse(printer.output(), nullptr, false).is_discarded()) << name;
        EXPECT_EQ(errors.str(), "") << name;
    }
}

}  // namespace
