#include "platform/RunLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include "ScratchFolder.h"

namespace platform {
namespace {

using testing::ScratchFolder;
using namespace std::chrono_literals;

// A second run waits, says so once, and goes on as soon as the first one ends.
TEST(RunLock, ASecondRunWaitsUntilTheFirstEnds) {
    ScratchFolder scratch;
    const std::string path = scratch.file("vardex-run.lock");
    auto first = RunLock::take(path, [](std::chrono::milliseconds) {
        ADD_FAILURE() << "the first run had to wait";
        return false;
    });
    ASSERT_TRUE(std::holds_alternative<RunLock>(first));
    std::optional<RunLock> holder(std::move(std::get<RunLock>(first)));

    std::promise<void> waitingSaid;
    int waitingCalls = 0;
    auto second = std::async(std::launch::async, [&] {
        return RunLock::take(path, [&](std::chrono::milliseconds) {
            if (++waitingCalls == 1) waitingSaid.set_value();
            return true;
        });
    });
    ASSERT_EQ(waitingSaid.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout) << "took a lock that is held";

    holder.reset();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    const auto taken = second.get();
    EXPECT_TRUE(std::holds_alternative<RunLock>(taken));
    EXPECT_GE(waitingCalls, 1);
}

// The wait polls: the caller is asked again and again with the time waited, and ends it.
TEST(RunLock, AWaitEndsWhenTheCallerStopsIt) {
    ScratchFolder scratch;
    const std::string path = scratch.file("vardex-run.lock");
    auto first = RunLock::take(path, {});
    ASSERT_TRUE(std::holds_alternative<RunLock>(first));

    std::vector<std::chrono::milliseconds> asked;
    const auto second = RunLock::take(path, [&](std::chrono::milliseconds waited) {
        asked.push_back(waited);
        return waited < 300ms;
    });
    EXPECT_TRUE(std::holds_alternative<RunLockHeld>(second));
    ASSERT_GE(asked.size(), 3u);
    EXPECT_LT(asked.front(), RunLock::kPollInterval);
    EXPECT_GE(asked.back(), 300ms);
    for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_GE(asked[i] - asked[i - 1], RunLock::kPollInterval);

    // Without anyone to ask, a held lock is not waited for at all.
    EXPECT_TRUE(std::holds_alternative<RunLockHeld>(RunLock::take(path, {})));
}

TEST(RunLock, TheFileIsUsableByEveryoneWhateverTheUmask) {
    ScratchFolder scratch;
    const std::string path = scratch.file("vardex-run.lock");
    const mode_t previous = ::umask(077);
    auto lock = RunLock::take(path, {});
    ::umask(previous);
    ASSERT_TRUE(std::holds_alternative<RunLock>(lock));
    struct stat info {};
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
    EXPECT_EQ(std::get<std::string>(atFolder).rfind("cannot open the run lock " + folder + ": ", 0), 0u)
        << std::get<std::string>(atFolder);
}

// With fs.protected_regular (Debian's default) an open with O_CREAT of another user's file
// in a sticky shared folder fails even when the file is writable for everyone, so the
// lock the first operator made must be opened without it.
// The machine's fs.protected_regular at 2 for the life of the object, where root may set it;
// what it was comes back at the end.
class ProtectedRegular {
public:
    ProtectedRegular() {
        std::ifstream("/proc/sys/fs/protected_regular") >> previous_;
        if (previous_ == 2) {
            active_ = true;
        } else if (::geteuid() == 0 && write(2)) {
            active_ = true;
            changed_ = true;
        }
    }
    ~ProtectedRegular() {
        if (changed_) write(previous_);
    }
    ProtectedRegular(const ProtectedRegular&) = delete;
    ProtectedRegular& operator=(const ProtectedRegular&) = delete;
    bool active() const { return active_; }

private:
    static bool write(int value) {
        std::ofstream setting("/proc/sys/fs/protected_regular");
        setting << value << std::flush;
        return static_cast<bool>(setting);
    }
    int previous_ = 0;
    bool active_ = false;
    bool changed_ = false;
};

TEST(RunLock, AnotherUsersLockFileInTheSharedFolderIsTaken) {
    const ProtectedRegular protection;
    if (::geteuid() != 0 || !protection.active()) {
        GTEST_SKIP() << "needs root and fs.protected_regular at 2 (which this machine does not allow to set); the "
                        "opening sequence is tested with a stand-in below";
    }
    ScratchFolder scratch;
    const std::string shared = scratch.file("shm");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/vardex-run.lock";
    testing::writeWhole(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);

    const auto lock = RunLock::take(path, {});
    EXPECT_TRUE(std::holds_alternative<RunLock>(lock))
        << (std::holds_alternative<std::string>(lock) ? std::get<std::string>(lock) : "held");
}

// The opening sequence against a stand-in for open(2) that refuses O_CREAT on an existing
// file (as fs.protected_regular does for another user's file) and lets others create or
// remove the file between two calls.
TEST(RunLock, TheOpeningSequenceNeverCreatesOverAnExistingFile) {
    ScratchFolder scratch;
    const std::string path = scratch.file("vardex-run.lock");
    struct Call {
        int flags;
    };
    std::vector<Call> calls;
    // What happens to the path before each call: nothing, created or removed by someone else.
    enum class Meanwhile { nothing, created, removed };
    std::vector<Meanwhile> script;
    const OpenCall standIn = [&](const std::string& name, int flags, unsigned mode) {
        const Meanwhile before = calls.size() < script.size() ? script[calls.size()] : Meanwhile::removed;
        calls.push_back({flags});
        if (before == Meanwhile::created) testing::writeWhole(name, "");
        if (before == Meanwhile::removed) std::filesystem::remove(name);
        if ((flags & O_CREAT) != 0 && std::filesystem::exists(name) && (flags & O_EXCL) == 0) {
            errno = EACCES;
            return -1;
        }
        return ::open(name.c_str(), flags, static_cast<mode_t>(mode));
    };
    const auto run = [&](std::vector<Meanwhile> happenings) {
        calls.clear();
        script = std::move(happenings);
        std::string problem;
        const int fd = openRunLockFile(path, standIn, problem);
        if (fd >= 0) ::close(fd);
        return std::pair(fd >= 0, problem);
    };

    // An existing file is opened as it is.
    testing::writeWhole(path, "");
    EXPECT_EQ(run({Meanwhile::nothing}), std::pair(true, std::string()));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags & O_CREAT, 0);

    // A missing file is created exclusively.
    std::filesystem::remove(path);
    EXPECT_EQ(run({Meanwhile::nothing, Meanwhile::nothing}), std::pair(true, std::string()));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].flags & (O_CREAT | O_EXCL), O_CREAT | O_EXCL);

    // Another run creates it between our two calls: it is opened again, not failed on.
    std::filesystem::remove(path);
    EXPECT_EQ(run({Meanwhile::nothing, Meanwhile::created, Meanwhile::nothing}), std::pair(true, std::string()));
    EXPECT_EQ(calls.size(), 3u);

    // Someone keeps removing and creating it: the run is told instead of looping for ever.
    std::filesystem::remove(path);
    const std::vector<Meanwhile> churn(40, Meanwhile::nothing);
    std::vector<Meanwhile> flipping;
    for (std::size_t i = 0; i < churn.size(); ++i)
        flipping.push_back(i % 2 == 0 ? Meanwhile::removed : Meanwhile::created);
    EXPECT_EQ(run(flipping), std::pair(false, "cannot open the run lock " + path +
                                                  ": it keeps being created and removed; find out what removes it"));
}

TEST(RunLock, ASimulatedBenchGetsALockOfItsOwn) {
    ScratchFolder scratch;
    const std::string devices = scratch.file("dev");
    std::filesystem::create_directory(devices);
    EXPECT_EQ(runLockPath({scratch.file("sys"), devices}), devices + "/shm/vardex-run.lock");
    struct stat info {};
    ASSERT_EQ(::stat((devices + "/shm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 01777u);
}

}  // namespace
}  // namespace platform
