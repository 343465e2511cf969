// The public operations, the task queue and waiting for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <thread>

#include "EngineHarness.h"

using namespace NV_CAN;
using namespace busmate_test;
using Lines = std::vector<std::string>;

TEST(Busmate, OperationsSendTheirRequests) {
    // Only the invalidate request has a scripted reply, so it alone yields a Result before its
    // Completed. The others run into the bus's silence.
    EngineHarness engine(answering({{"7e5:2:14 02", {replyFrom(0x200, {0x14, 0x02, 0x01})}}}));
    Busmate& bus = *engine.busmate;
    const auto callback = engine.log.callback();
    // The third argument is the value's size in bytes. Values go out low byte first, so size 4
    // sends 44 33 22 11 and size 2 keeps just the low half, 44 33.
    EXPECT_TRUE(bus.writeConfigParameter(2, 10, 4, 0x11223344, callback));
    EXPECT_TRUE(bus.writeConfigParameter(2, 10, 2, 0x11223344, callback));
    EXPECT_TRUE(bus.readConfigParameter(2, 10, callback));
    EXPECT_TRUE(bus.deleteConfigParameter(2, 10, callback));
    EXPECT_TRUE(bus.getUniqueId(2, callback));
    EXPECT_TRUE(bus.setUniqueId(2, 0xFFFFFFFFFFFF, callback));
    EXPECT_TRUE(bus.invalidateAppAndLib(2, callback));
    EXPECT_TRUE(bus.enterBootloader(2, callback, false));
    EXPECT_TRUE(bus.enterApplication(2, callback, false));
    EXPECT_TRUE(bus.lightLED(0x1ABCDEF0, callback));
    // The operations only queue their tasks; the frames and the log are complete once this wait
    // returns.
    bus.waitComplete(false);
    EXPECT_EQ(framesText(engine.node->written()),
              (Lines{"7e5:8:01 02 01 0a 44 33 22 11", "7e5:6:01 02 01 0a 44 33", "7e5:4:01 02 00 0a",
                     "7e5:4:01 02 02 0a", "7e5:2:02 02", "7e5:8:03 02 ff ff ff ff ff ff", "7e5:2:14 02", "7e5:2:20 02",
                     "7e5:2:21 02", "7e5:5:30 f0 de bc 1a"}));
    // No node answers: every task ends with its final notice, in queue order.
    EXPECT_EQ(engine.log.lines(),
              (Lines{"2 1 Completed null", "2 1 Completed null", "2 1 Completed null", "2 1 Completed null",
                     "2 2 Completed null", "2 3 Completed null", "2 20 Result flag(0x200,true)", "2 20 Completed null",
                     "2 32 Completed null", "2 33 Completed null", "128 48 Completed null"}));
}

TEST(Busmate, RefusedOperationsQueueNothing) {
    EngineHarness engine;
    Busmate& bus = *engine.busmate;
    // A value size of 3 is refused, while 2 and 4 are accepted in the test above.
    EXPECT_FALSE(bus.writeConfigParameter(2, 10, 3, 1, engine.log.callback()));
    // This is 2 to the power of 48, the first number that no longer fits the six identifier bytes
    // of the request. The largest that fits, 0xFFFFFFFFFFFF, is accepted above.
    EXPECT_FALSE(bus.setUniqueId(2, 0x1000000000000, engine.log.callback()));
    EXPECT_FALSE(bus.eyeDiagram(2, 0, engine.log.callback()));
    EXPECT_FALSE(bus.updateNode(2, 1, "/nonexistent/image.bin", engine.log.callback()));
    // A folder, a pipe nobody writes (which would hold the open for ever) and a device.
    char folder[] = "/tmp/busmate-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pipe = std::string(folder) + "/image.bin";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& unreadable : {std::string("/"), pipe, std::string("/dev/zero")}) {
        // Captured separately for each path, so each refusal has to print the message exactly
        // once.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(bus.updateNode(2, 1, unreadable, engine.log.callback())) << unreadable;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to read file\n") << unreadable;
    }
    ::unlink(pipe.c_str());
    ::rmdir(folder);
    bus.waitComplete(false);
    EXPECT_EQ(engine.node->writtenCount(), 0u);
    EXPECT_TRUE(engine.log.lines().empty());
}

TEST(Busmate, DownloadReadsTheWholeFileBeforeQueuing) {
    char path[] = "/tmp/busmate-image-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const uint8_t image[] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(write(file, image, sizeof image), 7);
    close(file);
    // The grant is 0x0040, or 64 bytes, low byte first. It covers the 7-byte image, so no data
    // acknowledgement needs scripting; the image goes out as one frame of 6 bytes and one of 1.
    EngineHarness engine(answering({{"7e5:3:10 09 03", {replyFrom(0x900, {0x10, 0x09, 0x01, 0x40, 0x00})}},
                                    {"7e5:3:13 09 03", {replyFrom(0x900, {0x13, 0x09, 0x01})}}}));
    EXPECT_TRUE(engine.busmate->updateNode(9, 3, path, engine.log.callback()));
    // The file is gone before the wait, and may be gone before the task runs. The download can
    // succeed only if updateNode has already read all of it.
    unlink(path);
    engine.busmate->waitComplete(false);
    EXPECT_EQ(framesText(engine.node->written()),
              (Lines{"7e5:3:10 09 03", "7e5:8:12 09 01 02 03 04 05 06", "7e5:3:12 09 07", "7e5:3:13 09 03"}));
    EXPECT_EQ(engine.log.lines(), Lines{"9 19 Completed percent(100)"});
}

TEST(Busmate, WaitWithEmptyQueueReturnsAtOnce) {
    EngineHarness engine;
    engine.busmate->waitComplete(false);
    // The second call shows that a finished wait leaves the engine fit to be waited for again.
    engine.busmate->waitComplete(false);
    EXPECT_TRUE(engine.log.lines().empty());
}

TEST(Busmate, ForcedWaitDropsQueuedTasksAndLaterHandlersGiveUp) {
    EngineHarness engine(answering({{"7e5:2:02 01", {replyFrom(0x100, {0x02, 0x01, 1, 2, 3, 4, 5, 6})}}}));
    Busmate& bus = *engine.busmate;
    std::mutex mutex;
    std::condition_variable changed;
    bool firstRunning = false;
    bool release = false;
    // The first task's callback holds the executor until the queue has been dropped.
    bus.getUniqueId(1, [&](uint8_t, TaskID, void*, TaskState state) {
        // The callback also runs for states other than Result, such as the final notice; only the
        // Result may hold up the executor.
        if (state != Result) {
            return;
        }
        std::unique_lock lock(mutex);
        firstRunning = true;
        changed.notify_all();
        // Waiting gives up the mutex, which the test thread needs to see firstRunning and later to
        // set release.
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstRunning; });
    }
    // Both tasks queue up behind the one held in its callback, so neither can have started when
    // the queue is dropped.
    bus.readConfigParameter(2, 10, engine.log.callback());
    bus.getUniqueId(1, engine.log.callback());
    // A forced wait still lasts until the running task ends, and that task waits for this test.
    // Called on this thread, it would never return.
    std::thread waiter([&] { bus.waitComplete(true); });
    // Polls until the forced wait has emptied the queue. Letting the first task go any earlier
    // could allow the executor to start a queued one. The lock is taken anew on each pass, so the
    // waiter can get in between.
    for (;;) {
        const std::lock_guard lock(engine.queue.mutex);
        if (engine.queue.tasks.empty()) {
            break;
        }
    }
    {
        const std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    waiter.join();
    EXPECT_TRUE(engine.log.lines().empty()) << "dropped tasks are never called back";

    // The abort outlasts the forced wait. This task still writes its request but is not called
    // back. Its frame is the only 01 02 00 0a on the bus, which also shows that the identical read
    // dropped earlier was never sent.
    bus.readConfigParameter(2, 10, engine.log.callback());
    bus.waitComplete(false);
    EXPECT_TRUE(engine.log.lines().empty()) << "a later task gives up at its first abort check";
    EXPECT_EQ(framesText(engine.node->written()), (Lines{"7e5:2:02 01", "7e5:4:01 02 00 0a"}));
}

TEST(Busmate, CallbackMayWaitWithoutJoiningItself) {
    EngineHarness engine;
    Busmate& bus = *engine.busmate;
    bool called = false;
    bus.getUniqueId(1, [&](uint8_t, TaskID, void*, TaskState) {
        // The callback runs within the task that the outer wait is waiting for. A nested wait that
        // waited for that same task to end would hang, so it has to return while the task is still
        // running.
        bus.waitComplete(false);
        called = true;
    });
    bus.waitComplete(false);
    EXPECT_TRUE(called);
}

TEST(Busmate, WithoutPortOperationsReportNoAnswer) {
    TaskQueue queue;
    const ScopedLockName lock("noport");
    // No bus is attached to this engine, unlike in EngineHarness. Three operations are accepted
    // but just two final notices are expected, so a true return does not promise a callback.
    Busmate bus(std::make_unique<Busmate::Impl>(queue, lock.names()));
    CallLog log;
    EXPECT_TRUE(bus.readConfigParameter(2, 10, log.callback()));
    EXPECT_TRUE(bus.readallConfigParameters(2, log.callback()));
    EXPECT_TRUE(bus.getUniqueId(2, log.callback()));
    bus.waitComplete(false);
    EXPECT_EQ(log.lines(), (Lines{"2 1 Completed null", "2 2 Completed null"}));
}
