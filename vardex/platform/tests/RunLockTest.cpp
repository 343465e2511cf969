/*
 * Exercises the run lock on real files in scratch folders: contention, file mode, refused paths
 * and the folder made for the lock. Both contenders live in one process, which works because flock
 * belongs to each separate open of the file rather than to the process. A promise and a future
 * order the two threads, with ten-second bounds so that a lost wake-up fails instead of hanging.
 */
#include "platform/RunLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "ScratchFolder.h"

namespace vardex::platform {
namespace {

using testing::ScratchFolder;
using namespace std::chrono_literals;

// A second run waits, says so once, and goes on as soon as the first one ends.
TEST(RunLock, ASecondRunWaitsUntilTheFirstEnds) {
    ScratchFolder scratch;
    const std::string path = scratch.file("vardex-run.lock");
    auto first = RunLock::take(path, [] { ADD_FAILURE() << "the first run had to wait"; });
    ASSERT_TRUE(std::holds_alternative<RunLock>(first)) << std::get<std::string>(first);
    // Moved into an optional so that reset can end the first run at a chosen moment. The
    // moved-from object holds -1 and closes nothing.
    std::optional<RunLock> holder(std::move(std::get<RunLock>(first)));

    std::promise<void> waitingSaid;
    int waitingCalls = 0;
    auto second = std::async(std::launch::async, [&] {
        return RunLock::take(path, [&] {
            // A promise accepts one value and throws on a second, so only the first call sets it.
            if (++waitingCalls == 1) waitingSaid.set_value();
        });
    });
    ASSERT_EQ(waitingSaid.get_future().wait_for(10s), std::future_status::ready);
    // A zero wait merely looks at the state: timeout means that the second take has not returned.
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout) << "took a lock that is held";

    holder.reset();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    // get also makes the other thread's writes visible, so waitingCalls can be read below without
    // a race.
    const auto taken = second.get();
    EXPECT_TRUE(std::holds_alternative<RunLock>(taken));
    EXPECT_EQ(waitingCalls, 1);
}

TEST(RunLock, TheFileIsUsableByEveryoneWhateverTheUmask) {
    ScratchFolder scratch;
    const std::string path = scratch.file("vardex-run.lock");
    // Under 077 a plain creation with 0666 would give 0600. The umask is process-wide, so it is
    // put back before an assertion can leave the test.
    const mode_t previous = ::umask(077);
    auto lock = RunLock::take(path, {});
    ::umask(previous);
    ASSERT_TRUE(std::holds_alternative<RunLock>(lock));
    struct stat info {};
    // lstat does not follow links, so a link to a regular file would not pass the next check.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

TEST(RunLock, ALinkOrAFolderInItsPlaceIsRefusedUntouched) {
    ScratchFolder scratch;
    const std::string target = scratch.file("target");
    testing::writeWhole(target, "keep");
    const std::string link = scratch.file("link.lock");
    std::filesystem::create_symlink(target, link);
    const std::string folder = scratch.file("folder.lock");
    std::filesystem::create_directory(folder);

    const auto throughLink = RunLock::take(link, {});
    ASSERT_TRUE(std::holds_alternative<std::string>(throughLink));
    EXPECT_EQ(std::get<std::string>(throughLink), "the run lock " + link + " is a symbolic link; remove it");
    EXPECT_EQ(testing::readWhole(target), "keep");

    const auto atFolder = RunLock::take(folder, {});
    ASSERT_TRUE(std::holds_alternative<std::string>(atFolder));
    // Only the start is compared, since the rest is the system's own error text.
    EXPECT_EQ(std::get<std::string>(atFolder).rfind("cannot open the run lock " + folder + ": ", 0), 0u)
        << std::get<std::string>(atFolder);
}

TEST(RunLock, ASimulatedBenchGetsALockOfItsOwn) {
    ScratchFolder scratch;
    const std::string devices = scratch.file("dev");
    // Needed first, because runLockPath makes just the last level, shm, and not its parents.
    std::filesystem::create_directory(devices);
    EXPECT_EQ(runLockPath({scratch.file("sys"), devices}), devices + "/shm/vardex-run.lock");
    struct stat info {};
    ASSERT_EQ(::stat((devices + "/shm").c_str(), &info), 0);
    // The mask keeps the sticky bit, which stops users from removing each other's files in a
    // folder writable for all.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
}

}  // namespace
}  // namespace vardex::platform
