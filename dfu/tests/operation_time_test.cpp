/*
 * Checks how long operations wait for a device that asks for time, using a virtual clock so that
 * hours pass at once. runOn connects a scripted boot loader to BackgroundOperations, runs one
 * operation and returns its final status with the waits the clock recorded. The cases show that a
 * device's poll time-out is honoured until the operation's own time budget runs out, after which
 * the operation ends with retryError.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "dfu/background_operations.h"
#include "dfu/testing/scripted_bus.h"
#include "dfu/testing/virtual_clock.h"

namespace dfu {
namespace {

using namespace std::chrono_literals;
using testing::DescriptorTable;
using testing::ScriptedBus;
using testing::VirtualClock;

constexpr const char* devicePath = "\\\\?\\usb#vid_0483&pid_df11#TIMED#{3fe809ab-fb91-4cb5-a643-69670d52366e}";
constexpr const char* flashTarget = "@Internal Flash  /0x08000000/04*016Kg";

// A boot loader that stays busy after each download for `busyAnswers` status queries,
// each asking for `pollMs`; it never leaves the bus.
struct BusyLoader {
    uint32_t pollMs = 0;
    // INT_MAX stands for a device that stays busy for good.
    int busyAnswers = 0;
    // Numbered as in the DFU standard: 2 idle, 3 download received, 4 busy, 5 ready for the next
    // block, 6 and 7 the closing phase after an empty download.
    uint8_t state = 2;
    int busyLeft = 0;

    // Answers just the requests these operations need: choosing the interface, download, clear
    // status, abort and get status. The rest are stalled, as a real device does with what it does
    // not know.
    TransferResult handle(const SetupPacket& setup, std::span<const uint8_t> out) {
        if (setup.requestType == 0x01 && setup.request == 11) return {TransferStatus::ok, {}};
        if (setup.requestType == 0x21 && setup.request == 1) {
            // An empty download ends the transfer, which is how a return to the application is
            // asked for; one with data is a command or a block.
            state = out.empty() ? 6 : 3;
            busyLeft = busyAnswers;
            return {TransferStatus::ok, {}};
        }
        if (setup.requestType == 0x21 && (setup.request == 4 || setup.request == 6)) {
            state = 2;
            return {TransferStatus::ok, {}};
        }
        if (setup.requestType == 0xA1 && setup.request == 3) return status();
        return {TransferStatus::stall, {}};
    }

    // Moves the state on by one step per query. With pollMs 30 and busyAnswers 1, the first query
    // after a download gives busy and 30 ms, the second gives ready and 0.
    TransferResult status() {
        if (state == 6) {
            state = 7;
        } else if ((state == 3 || state == 4) && busyLeft > 0) {
            // The endless case is not counted down, so it cannot run out.
            if (busyLeft != INT_MAX) --busyLeft;
            state = 4;
            return answer(pollMs);
        } else if (state == 3 || state == 4) {
            state = 5;
        }
        return answer(0);
    }

    // Builds the six status bytes: no error, the poll time in 24 bits with the low byte first, the
    // state, and an unused string index. The largest time it can carry is 0xFFFFFF ms, over four
    // and a half hours.
    TransferResult answer(uint32_t poll) const {
        return {TransferStatus::ok,
                {0, static_cast<uint8_t>(poll), static_cast<uint8_t>(poll >> 8), static_cast<uint8_t>(poll >> 16),
                 state, 0}};
    }
};

struct TimedRun {
    DfuOperationContext context;
    std::vector<OperationClock::Duration> waits;
    OperationClock::Duration elapsed{};
};

// Runs one operation from launch to end against its own bus, clock and copy of the loader, so that
// cases do not affect one another.
TimedRun runOn(BusyLoader loader, OperationCode operation, std::vector<uint8_t> data) {
    auto bus = std::make_shared<ScriptedBus>();
    // Shared with the handler below, so all requests work on the same state even if the handler
    // itself is copied.
    auto script = std::make_shared<BusyLoader>(loader);
    bus->attach(
        "1-1", {DescriptorTable::bootLoader("TIMED", {flashTarget}),
                [script](const SetupPacket& setup, std::span<const uint8_t> out) { return script->handle(setup, out); },
                OpenFailure::none});
    auto clock = std::make_shared<VirtualClock>();
    BackgroundOperations operations(bus, clock);

    Image image{0, "Internal Flash", {{0x08000000, std::move(data)}}, {}, 0};
    EXPECT_EQ(filterImageForOperation(image, *parseMapping(flashTarget, 0), operation, false), ResultCode::success);
    DfuOperationContext context;
    context.operation = operation;
    context.path = devicePath;
    context.image = std::make_shared<const Image>(std::move(image));
    const Result<OperationHandle> handle = operations.launch(context);
    EXPECT_TRUE(handle.ok());
    TimedRun run;
    // Virtual time: the operation itself never waits for real.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        std::this_thread::sleep_for(1ms);
        operations.status(*handle, run.context);
    } while (run.context.percent != 100 && run.context.error == ResultCode::success &&
             std::chrono::steady_clock::now() < deadline);
    operations.stop(*handle, &run.context);
    // Taken after stop, so that the figures belong to a run that has been ended.
    run.waits = clock->waits();
    run.elapsed = clock->elapsed();
    return run;
}

TEST(OperationTime, PollTimeOutsAreWaitedButNeverPastTheOperationsBudget) {
    struct Case {
        const char* what;
        OperationCode operation;
        BusyLoader loader;
        size_t size;
        ResultCode error;
        // Virtual time over the whole run. It can be compared exactly because real delays do not
        // enter into it.
        OperationClock::Duration elapsed;
        // Tells one long wait from many short ones: both endless erases take 15 s, the first in a
        // single wait cut down to the budget, the second in waits of 1 s.
        OperationClock::Duration longestWait;
    };
    const std::vector<Case> cases = {
        {"a short poll time-out is waited as asked",
         OperationCode::erase,
         {30, 1},
         100,
         ResultCode::success,
         30ms,
         30ms},
        // Erase of one sector: 10 s plus 5 s per sector.
        {"a device asking for hours during an erase",
         OperationCode::erase,
         {0xFFFFFF, INT_MAX},
         100,
         ResultCode::retryError,
         15s,
         15s},
        {"short polls that never end add up to the erase budget",
         OperationCode::erase,
         {1000, INT_MAX},
         100,
         ResultCode::retryError,
         15s,
         1s},
        // Upgrade of 3000 bytes at 2048 a block: 10 s plus 1 s for each of 3 requests.
        {"a device asking for hours during a download",
         OperationCode::upgrade,
         {0xFFFFFF, INT_MAX},
         3000,
         ResultCode::retryError,
         13s,
         13s},
        // A device that never leaves the bus: the unplug wait of 5 s, in 20 ms polls.
        {"a return whose device stays on the bus",
         OperationCode::returnToApplication,
         {0, 0},
         100,
         ResultCode::retryError,
         5s,
         20ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimedRun run = runOn(c.loader, c.operation, std::vector<uint8_t>(c.size, 0x5A));
        EXPECT_EQ(run.context.error, c.error);
        // Holds both ways: a success must reach 100 percent and a failure must stay below it.
        EXPECT_EQ(run.context.percent == 100, c.error == ResultCode::success);
        EXPECT_EQ(run.elapsed, c.elapsed);
        // The next line reads through the iterator of the longest wait, which an empty list would
        // not have.
        ASSERT_FALSE(run.waits.empty());
        EXPECT_EQ(*std::max_element(run.waits.begin(), run.waits.end()), c.longestWait);
    }
}

}  // namespace
}  // namespace dfu
