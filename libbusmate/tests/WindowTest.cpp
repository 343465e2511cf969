// Behaviour over the protocol's time windows, measured on the monotonic clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BusmateFrame.h"
#include "ChildProgram.h"
#include "Clock.h"
#include "CrossProcessLock.h"
#include "HandlerHarness.h"
#include "PseudoTerminal.h"
#include "ScopedLockName.h"
#include "SerialMessage.h"
#include "SerialProxy.h"

using namespace NV_CAN;
using namespace busmate_test;
using Lines = std::vector<std::string>;

namespace {

// Times reads, discoveries, queries and lock waits, and checks that they neither end before their
// window nor overrun it. A stopwatch starts when it is constructed, so the tests declare it after
// their setup. Serial tests run a proxy on a pseudo terminal, handler tests use a scripted node
// and mostly compare its log as well, and the lock test competes with a child process. Upper
// bounds leave some slack for scheduling.
class Stopwatch {
public:
    double milliseconds() const { return static_cast<double>(toNanoseconds(timeDiff(start_, monotonicNow()))) / 1e6; }

private:
    timespec start_ = monotonicNow();
};

// RUSAGE_THREAD counts the calling thread alone, so helper threads do not add to the figure. User
// and system time are summed in microseconds: 12 ms and 3 ms give 15000, returned as 15.0. The
// tests use the difference between two calls.
double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto micros =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    return static_cast<double>(micros) / 1e3;
}

}  // namespace

TEST(SerialLine, SilentLineReadReturnsAfterItsWindow) {
    PseudoTerminal device;
    const ScopedLockName lock("silent");
    SerialProxy proxy(device.slavePath(), lock.names());
    const Stopwatch watch;
    can_frame frame{};
    EXPECT_EQ(proxy.read(frame), 0);
    EXPECT_GE(watch.milliseconds(), 195);
    EXPECT_LT(watch.milliseconds(), 260);
}

TEST(SerialLine, VanishedPortIsNoAnswerWithoutSpinning) {
    PseudoTerminal device;
    const ScopedLockName lock("vanish");
    SerialProxy proxy(device.slavePath(), lock.names());
    device.vanish();
    const double cpuBefore = cpuMilliseconds();
    const Stopwatch watch;
    can_frame frame{};
    // A hung-up terminal reports its state at once instead of blocking, so a plain poll loop would
    // return early or spin. The reads must still take about 200 ms each, 585 to 660 ms in total.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(proxy.read(frame), 0);
    }
    EXPECT_LT(watch.milliseconds(), 3 * 200 + 60);
    EXPECT_GE(watch.milliseconds(), 3 * 195);
    EXPECT_LT(cpuMilliseconds() - cpuBefore, 30) << "a gone port must not be polled in a hot loop";
    EXPECT_EQ(proxy.write(standardFrame(0x7E5, {0, 0})), -1);
}

TEST(SerialLine, EndlessGarbageCannotHoldARead) {
    PseudoTerminal device;
    const ScopedLockName lock("garbage");
    SerialProxy proxy(device.slavePath(), lock.names());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        while (!stop) {
            // These bytes hold no zero, so no message ends while data keeps coming; a window
            // restarted by arriving bytes would not close.
            device.writeToHost(std::vector<uint8_t>(64, 0x55));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const Stopwatch watch;
    can_frame frame{};
    EXPECT_EQ(proxy.read(frame), 0);
    EXPECT_LT(watch.milliseconds(), 260);
    // The flood thread uses stop and device by reference, so it must be joined before they go out
    // of scope, and without the flag the join would wait forever.
    stop = true;
    flood.join();
}

TEST(SerialLine, FramesArePacedAtLeastOneMillisecondWithoutSpinning) {
    PseudoTerminal device;
    const ScopedLockName lock("pace");
    SerialProxy proxy(device.slavePath(), lock.names());
    // A frame with two data bytes takes 16 bytes on the wire: 9 of header, 2 of data, 2 of CRC, 1
    // of COBS overhead and 2 delimiters. Draining the 800 bytes keeps the terminal's buffer from
    // filling up and holding back the writes.
    std::thread drain([&] { device.readFromHost(50 * 16, 2000); });
    const double cpuBefore = cpuMilliseconds();
    const Stopwatch watch;
    for (int i = 0; i < 50; ++i) {
        proxy.write(standardFrame(0x7E5, {0x01, 0x05}));
    }
    const double elapsed = watch.milliseconds();
    drain.join();
    // 50 frames begin at least 1 ms apart: 49 whole gaps.
    EXPECT_GE(elapsed, 49.0);
    EXPECT_LT(elapsed, 200.0) << "pacing sleeps about 1 ms, it does not stall";
    // A busy wait would burn nearly all of the 49 ms or more that passed; 25 ms rules that out.
    EXPECT_LT(cpuMilliseconds() - cpuBefore, 25);
}

TEST(Discovery, TwoNodesThenCompletedAfterTheWindow) {
    HandlerHarness harness(answering(
        {{"7e5:2:00 00",
          {replyFrom(0x100, {0x00, 0x01, 1, 2, 3, 4, 5, 6}), replyFrom(0x200, {0x00, 0x02, 6, 5, 4, 3, 2, 1})}}}));
    TaskStructure task = harness.task(Discover, 0, busmate_frame::make_discover(0));
    const Stopwatch watch;
    EXPECT_TRUE(handleDiscovery(task, harness.context));
    // Both answers come at once, but the number of nodes is not known beforehand, so the handler
    // listens for its whole 2 s.
    EXPECT_GE(watch.milliseconds(), 2000);
    EXPECT_LT(watch.milliseconds(), 2250);
    // The second reply byte is the node number and the next six are the uid, low byte first: 1 to
    // 6 reads as 0x060504030201.
    EXPECT_EQ(harness.log.lines(), (Lines{"1 0 Result uid(0x100,0x60504030201)", "2 0 Result uid(0x200,0x10203040506)",
                                          "0 0 Completed null"}));
}

TEST(Discovery, DuplicateCheckListensToBothDiscoveries) {
    HandlerHarness harness(answering({{"7e5:2:00 00", {replyFrom(0x100, {0x00, 0x03}), replyFrom(0x200, {0x00, 0x05})}},
                                      {"7e5:2:06 00",
                                       {replyFrom(0x300, {0x06, 0x03}), replyFrom(0x10, {0x06, 0x04}),
                                        replyFrom(0x30, {0x06, 0x04}), replyFrom(0x20, {0x06, 0x04})}}}));
    TaskStructure task = harness.task(CheckDuplicates, 0, busmate_frame::make_basic(CheckDuplicates, 0));
    const Stopwatch watch;
    EXPECT_TRUE(handleDiscovery(task, harness.context));
    EXPECT_GE(watch.milliseconds(), 4000);
    EXPECT_LT(watch.milliseconds(), 4500);
    // Node 3 appears once in each discovery, so it is found only by joining the two. Node 4 has
    // senders arriving as 0x10, 0x30, 0x20; they are paired as neighbours in ascending order,
    // which gives two lines. Node 5 has one sender and no line.
    EXPECT_EQ(harness.log.lines(), (Lines{"3 252 Result dup(3,0x100,0x300)", "4 252 Result dup(4,0x10,0x20)",
                                          "4 252 Result dup(4,0x20,0x30)", "0 252 Completed null"}));
    EXPECT_EQ(framesText(harness.node->written()), (Lines{"7e5:2:00 00", "7e5:2:06 00"}));
}

TEST(Discovery, FloodingNodeCannotStretchTheWindow) {
    std::vector<can_frame> flood(20000, replyFrom(0x100, {0x00, 0x01, 1, 2, 3, 4, 5, 6}));
    HandlerHarness harness(answering({{"7e5:2:06 00", flood}}));
    TaskStructure task = harness.task(DiscoverApp, 0, busmate_frame::make_discover_app(0));
    // The handler has to run through with no callback set; this test looks at the elapsed time,
    // not at results.
    task.callback = {};
    const Stopwatch watch;
    EXPECT_TRUE(handleDiscovery(task, harness.context));
    EXPECT_LT(watch.milliseconds(), 2250);
}

TEST(GenericWindow, BroadcastReadCollectsForOneSecond) {
    HandlerHarness harness(answering({{"7e5:4:01 80 00 0a",
                                       {replyFrom(0x100, {0x01, 0x01, 0x00, 0x0A, 0x01, 0x00}),
                                        replyFrom(0x200, {0x01, 0x02, 0x00, 0x0A, 0x02, 0x00})}}}));
    TaskStructure task = harness.task(ConfigMem, BROADCAST_NODE, busmate_frame::make_config_mem(128, 0, 10));
    const Stopwatch watch;
    EXPECT_TRUE(handleGeneric(task, harness.context));
    EXPECT_GE(watch.milliseconds(), 1000);
    EXPECT_LT(watch.milliseconds(), 1250);
    EXPECT_EQ(harness.log.lines(),
              (Lines{"128 1 Result config(10,0x100,1)", "128 1 Result config(10,0x200,2)", "128 1 Completed null"}));
}

TEST(GenericWindow, NodeThatNeverReturnsIsGivenUpAfterTenSeconds) {
    HandlerHarness harness(answering({{"7e5:2:21 05", {replyFrom(0x500, {0x21, 0x05, 0x01})}}}),
                           std::chrono::milliseconds(200));
    TaskStructure task = harness.task(EnterApplication, 5, busmate_frame::make_basic(EnterApplication, 5));
    const Stopwatch watch;
    EXPECT_TRUE(handleGeneric(task, harness.context));
    EXPECT_GE(watch.milliseconds(), 10000);
    EXPECT_LT(watch.milliseconds(), 10500);
    EXPECT_EQ(harness.log.lines(), (Lines{"5 33 Result flag(0x500,true)", "5 33 NoResult null"}));
    const Lines written = framesText(harness.node->written());
    ASSERT_GE(written.size(), 4u);
    // One discovery, 2 s of listening, then a new discovery before every read, alternating.
    EXPECT_EQ(written[1], "7e5:2:00 05");
    // The first discovery and the first repeat are not compared, so the loop starts with entries 2
    // and 3. The size check above guarantees that pair exists.
    for (size_t i = 3; i < written.size(); ++i) {
        EXPECT_NE(written[i], written[i - 1]) << "discoveries alternate between boot loader and application";
    }
}

TEST(GenericWindow, SilentVersionQueryReportsAnEmptyMap) {
    HandlerHarness harness;
    TaskStructure task = harness.task(GetVersion, 2, busmate_frame::make_basic(GetVersion, 2, uint8_t{1}));
    const Stopwatch watch;
    EXPECT_TRUE(handleVersion(task, harness.context));
    EXPECT_GE(watch.milliseconds(), 2000);
    EXPECT_LT(watch.milliseconds(), 2250);
    EXPECT_EQ(harness.log.lines(), Lines{"2 4 Completed version(1)"});
}

TEST(EyeDiagram, BurstsForTheDurationAndCountsAnswersPerDevice) {
    // Device 0x100 answers every application discovery, device 0x200 only the survey.
    int burstFrames = 0;
    // The counter is declared before the harness that refers to it, so it outlives the harness.
    // Requests starting with 0x00 belong to the survey and both devices answer them; others are
    // counted and answered by 0x100 alone.
    HandlerHarness harness([&burstFrames](const can_frame& request) -> std::vector<can_frame> {
        if (request.data[0] == 0x00) {
            return {replyFrom(0x100, {0x00, 0x01, 1, 0, 0, 0, 0, 0}), replyFrom(0x200, {0x00, 0x02, 2, 0, 0, 0, 0, 0})};
        }
        ++burstFrames;
        return {replyFrom(0x100, {0x06, 0x01, 1, 0, 0, 0, 0, 0})};
    });
    can_frame* request = busmate_frame::make_extended(Discover, 0x80000001u);  // bit 31 is ignored
    request->data[5] = 50;
    request->can_dlc = 6;
    TaskStructure task = harness.task(EyeDiagram, 0, request);
    const Stopwatch watch;
    EXPECT_TRUE(handleEyeDiagram(task, harness.context));
    EXPECT_GE(watch.milliseconds(), 1000);
    EXPECT_LT(watch.milliseconds(), 1500);
    const Lines lines = harness.log.lines();
    ASSERT_EQ(lines.size(), 3u);
    const uint64_t sent = static_cast<uint64_t>(burstFrames) - 1;  // the survey sent one 0x06 too
    const uint64_t iterations = sent / 10;
    // Bursts are ten discoveries long, so a remainder would mean that one was cut short.
    EXPECT_EQ(sent % 10, 0u);
    EXPECT_EQ(lines[0], "1 248 Result eye(0x100,0x1,0,0)");
    EXPECT_EQ(lines[1], "2 248 Result eye(0x200,0x2," + std::to_string(sent) + ",100)");
    // Period 3 x 1.43 ms x 100 / 50 = 8.58 ms: at most 117 bursts fit in one second.
    const std::string summary = "0 248 Completed summary(" + std::to_string(sent) + "," + std::to_string(sent * 3) +
                                "," + std::to_string(sent) + "," + std::to_string(iterations) + ",";
    EXPECT_EQ(lines[2].substr(0, summary.size()), summary);
    // 1000 / 8.58 is 116.6, so 117 bursts can begin, the first at time zero. The limit of 118
    // leaves one to spare, and 80 allows for late wake-ups.
    EXPECT_GT(iterations, 80u);
    EXPECT_LE(iterations, 118u);
}

TEST(LockWindow, LiveHolderIsAnnouncedAfterThreeSecondsAndItsDeathCostsFiveMore) {
    const ScopedLockName lock("real-timings");
    ChildProgram holder(LOCK_HOLDER_PATH, {lock.semaphore(), lock.lockFile()});
    ASSERT_EQ(holder.readLine(std::chrono::seconds(10)), std::optional<std::string>("held"));

    std::mutex mutex;
    std::condition_variable said;
    Lines messages;
    std::vector<double> saidAt;
    std::atomic<bool> acquired{false};
    const Stopwatch watch;
    std::thread waiter([&] {
        CrossProcessLock next(lock.names(), LockTimings{}, [&](const std::string& text) {
            const std::lock_guard guard(mutex);
            messages.push_back(text);
            saidAt.push_back(watch.milliseconds());
            said.notify_all();
        });
        next.acquire();
        acquired = true;
    });
    {
        // The guard lives in its own block: held any longer, it would stop the waiter's callback
        // at its second message. The predicate covers a message that came before this wait began.
        std::unique_lock guard(mutex);
        ASSERT_TRUE(said.wait_for(guard, std::chrono::seconds(10), [&] { return !messages.empty(); }));
    }
    EXPECT_FALSE(acquired);
    // SIGKILL gives the holder no chance to release the lock, so it stays taken by a dead process.
    holder.signal(SIGKILL);
    ASSERT_TRUE(holder.waitForEnd(std::chrono::seconds(10)));
    // Taken once the death is confirmed, slightly after it happened, so the measured wait may fall
    // a little short of 5 s; the 100 ms taken off below allows for that.
    const double killedAt = watch.milliseconds();
    waiter.join();
    const double acquiredAt = watch.milliseconds();

    // The waiter has been joined, so its messages can be read here without the mutex.
    EXPECT_EQ(messages,
              (Lines{"waiting for the real-timings lock (" + lock.semaphore() + "), held by another running program",
                     "the real-timings lock (" + lock.semaphore() +
                         ") was left taken by a program that ended without giving it back; going on as "
                         "its holder"}));
    EXPECT_GE(saidAt[0], 3000);
    EXPECT_LT(saidAt[0], 4000);
    EXPECT_GE(acquiredAt - killedAt, 5000 - 100);
    EXPECT_LT(acquiredAt - killedAt, 6500);
}
