// The port and bus locks between processes: a live holder is waited for and the wait is
// said; a holder that died never blocks the next run; every operator can use the locks.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "ChildProgram.h"
#include "CrossProcessLock.h"
#include "ScopedLockName.h"

using namespace NV_CAN;
using namespace busmate_test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

// Short enough for unit tests; the rules are the same as with the real timings.
constexpr LockTimings QUICK{std::chrono::milliseconds(20), std::chrono::milliseconds(150),
                            std::chrono::milliseconds(400), std::chrono::minutes(1)};
constexpr auto PATIENCE = 10s;  // far above any bound in play: only a hang reaches it

// Reads the semaphore without creating it: 1 means free, 0 means taken, and -1 means that it could
// not be opened. Opening it without O_CREAT matters, since a check that made the semaphore would
// hide that the lock had not.
int valueOf(const std::string& name) {
    sem_t* semaphore = sem_open(name.c_str(), 0);
    int value = -1;
    if (semaphore != SEM_FAILED) {
        sem_getvalue(semaphore, &value);
        sem_close(semaphore);
    }
    return value;
}

// Collects what a lock says, and lets a test wait for a message.
class Messages {
public:
    // The returned function keeps a pointer to this object, so the Messages must outlive every
    // lock that was given its sink. It may be called from another thread, hence the mutex.
    CrossProcessLock::Say sink() {
        return [this](const std::string& text) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(text);
            changed_.notify_all();
        };
    }
    // Returns false when the limit passes first, so a test can also use it to show that no further
    // message came. The count is tested before sleeping, so a message that arrived before the call
    // is not missed.
    bool waitForCount(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
    }
    Lines lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Lines lines_;
};

// Starts the helper with a semaphore name and a lock file path for each lock, in that order, and
// returns only after it has printed "held". Without that handshake a test could take the lock
// before the helper does.
std::unique_ptr<ChildProgram> holderOf(const std::vector<const ScopedLockName*>& locks) {
    std::vector<std::string> arguments;
    for (const ScopedLockName* lock : locks) {
        arguments.push_back(lock->semaphore());
        arguments.push_back(lock->lockFile());
    }
    auto holder = std::make_unique<ChildProgram>(LOCK_HOLDER_PATH, arguments);
    const auto line = holder->readLine(PATIENCE);
    EXPECT_EQ(line, std::optional<std::string>("held"));
    return holder;
}

std::string leftTaken(const ScopedLockName& lock) {
    return "the " + lock.names().purpose + " (" + lock.semaphore() +
           ") was left taken by a program that ended without giving it back; going on as its holder";
}

std::string waitingFor(const ScopedLockName& lock) {
    return "waiting for the " + lock.names().purpose + " (" + lock.semaphore() + "), held by another running program";
}

// Gives the permission bits without the file type. A path that cannot be read gives 0, which fails
// a comparison with 0666.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace

TEST(CrossProcessLock, HolderKilledOutrightDoesNotBlockTheNextRun) {
    const ScopedLockName lock("killed");
    auto holder = holderOf({&lock});
    EXPECT_EQ(valueOf(lock.semaphore()), 0);
    // SIGKILL cannot be caught, so the helper gets no chance to post the semaphore and it stays at
    // 0. The next run has to find out by other means that nobody holds the lock.
    holder->signal(SIGKILL);
    const auto status = holder->waitForEnd(PATIENCE);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(valueOf(lock.semaphore()), 0) << "a killed holder cannot give the semaphore back";

    Messages messages;
    CrossProcessLock next(lock.names(), QUICK, messages.sink());
    const auto started = std::chrono::steady_clock::now();
    next.acquire();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(next.held());
    // The lower bound proves that the semaphore was given its full waiting time before being
    // adopted. The upper one leaves 2 s of slack for a loaded machine.
    EXPECT_GE(took, QUICK.semaphoreBound);
    EXPECT_LT(took, QUICK.semaphoreBound + 2s);
    EXPECT_EQ(messages.lines(), Lines{leftTaken(lock)});
    next.release();
    EXPECT_EQ(valueOf(lock.semaphore()), 1) << "the adopted semaphore is given back for the next run";
}

TEST(CrossProcessLock, LiveHolderIsWaitedForAndTheWaitIsSaid) {
    const ScopedLockName lock("live");
    auto holder = holderOf({&lock});

    Messages messages;
    std::atomic<bool> acquired{false};
    // acquire() blocks while the helper lives, so it runs on its own thread. The lambda uses the
    // test's locals by reference, which holds because the thread is joined before they go out of
    // scope.
    std::thread waiter([&] {
        CrossProcessLock next(lock.names(), QUICK, messages.sink());
        next.acquire();
        acquired = true;
        next.release();
    });
    ASSERT_TRUE(messages.waitForCount(1, PATIENCE));
    EXPECT_FALSE(acquired) << "the lock is still held by a running program";
    // Well past the semaphore bound: a live holder is never taken over.
    EXPECT_FALSE(messages.waitForCount(2, QUICK.semaphoreBound * 3));
    EXPECT_FALSE(acquired);

    holder->closeInput();  // it gives the lock back and ends
    waiter.join();
    EXPECT_TRUE(acquired);
    // One message in all: the wait is said once rather than on each retry, and no takeover is
    // claimed, because the holder gave the lock back itself.
    EXPECT_EQ(messages.lines(), Lines{waitingFor(lock)});
    EXPECT_EQ(valueOf(lock.semaphore()), 1);
    const auto status = holder->waitForEnd(PATIENCE);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(CrossProcessLock, AHolderPastTheBoundIsNamedAndTheWaitGivesUp) {
    const ScopedLockName lock("hung");
    auto holder = holderOf({&lock});

    LockTimings bounded = QUICK;
    bounded.holderBound = 1s;
    Messages messages;
    CrossProcessLock next(lock.names(), bounded, messages.sink());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(next.acquire());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(next.held());
    EXPECT_GE(took, bounded.holderBound);
    EXPECT_LT(took, bounded.holderBound + 2s);
    EXPECT_EQ(messages.lines(),
              (Lines{waitingFor(lock), "the " + lock.names().purpose + " (" + lock.semaphore() +
                                           ") is still held by another running program after 1 s (another nodeflash "
                                           "or cmd-busmate run on this manikin, or a program that knows the "
                                           "semaphore " +
                                           lock.semaphore() + "); let it finish or end it, then run again"}));
    EXPECT_EQ(valueOf(lock.semaphore()), 0) << "the live holder keeps it";
    holder->closeInput();
    EXPECT_TRUE(holder->waitForEnd(PATIENCE));
}

TEST(CrossProcessLock, TerminationSignalsGiveTheLocksBack) {
    // Two locks are held so that a handler which gives back just the first one is noticed. The
    // helper must exit by itself with 128 plus the signal number, for example 143 for SIGTERM
    // (15), rather than be killed by the signal.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        const ScopedLockName first("signal-a");
        const ScopedLockName second("signal-b");
        auto holder = holderOf({&first, &second});
        EXPECT_EQ(valueOf(first.semaphore()), 0) << number;
        holder->signal(number);
        const auto status = holder->waitForEnd(PATIENCE);
        ASSERT_TRUE(status && WIFEXITED(*status)) << number;
        EXPECT_EQ(WEXITSTATUS(*status), 128 + number);
        EXPECT_EQ(valueOf(first.semaphore()), 1) << number;
        EXPECT_EQ(valueOf(second.semaphore()), 1) << number;

        Messages messages;
        CrossProcessLock next(first.names(), QUICK, messages.sink());
        next.acquire();
        EXPECT_EQ(messages.lines(), Lines{}) << "nothing was left taken after signal " << number;
    }
}

TEST(CrossProcessLock, SemaphoreAndLockFileAreOpenToEveryOperator) {
    const ScopedLockName lock("mode");
    // With this mask a file created with mode 0666 would end up as 0600, closed to other users.
    // The checks pass only if the lock sets the modes regardless of the mask. The mask belongs to
    // the whole process, so it is put back before anything else runs.
    const mode_t previous = umask(077);
    {
        CrossProcessLock created(lock.names(), QUICK);
        created.acquire();
        created.release();
    }
    umask(previous);
    EXPECT_EQ(modeOf(lock.lockFile()), 0666u);
    // On Linux a named semaphore appears under /dev/shm as "sem." plus its name without the
    // leading slash, which substr(1) removes.
    EXPECT_EQ(modeOf("/dev/shm/sem." + lock.semaphore().substr(1)), 0666u);
}

TEST(CrossProcessLock, ReleasedLockIsNotPostedTwice) {
    const ScopedLockName lock("twice");
    CrossProcessLock once(lock.names(), QUICK);
    once.acquire();
    once.release();
    // A second post would raise the semaphore to 2 and let two programs in at once, so releasing a
    // lock that is no longer held must change nothing.
    once.release();
    EXPECT_EQ(valueOf(lock.semaphore()), 1);
}

TEST(CrossProcessLock, UnusablePartsAreSaidAndNeverBlock) {
    const ScopedLockName lock("unusable");
    const std::string folder = lock.lockFile() + ".d";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A pipe is a case of its own because opening one can block until another process opens the
    // other end.
    const std::string fifo = lock.lockFile() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The target has content so that following the link and truncating or writing the file would
    // show at the end of the test.
    const std::string target = lock.lockFile() + ".target";
    std::ofstream(target) << "keep";
    const std::string link = lock.lockFile() + ".link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // A semaphore name may have a slash only at its start, so sem_open refuses this one with
    // "Invalid argument" for any user, root included.
    const std::string badSemaphore = "/no/such/folder";

    // Builds the full expected text for a bad lock file. The 0.4 s in it comes from the 400 ms in
    // QUICK, so changing that timing means changing this text and the one written out in the last
    // row.
    const auto fileProblem = [&](const std::string& path, const std::string& reason) {
        return "cannot use the lock file " + path + " (" + reason + "): the unusable lock (" + lock.semaphore() +
               ") then waits at most 0.4 s for its holder. Have an administrator remove that file (the next run "
               "creates it for every user; an installed package makes it root's at boot: systemd-tmpfiles --create "
               "vardex.conf).";
    };
    // The first three rows break the lock file alone, the fourth the semaphore alone and the fifth
    // both. The last row spells out its message because fileProblem would insert the working
    // semaphore's name, while this one has to name the bad one.
    const struct {
        const char* name;
        LockNames names;
        Lines messages;
    } cases[] = {
        {"lock file is a folder", {lock.semaphore(), folder, "unusable lock"}, {fileProblem(folder, "Is a directory")}},
        {"lock file is a pipe",
         {lock.semaphore(), fifo, "unusable lock"},
         {fileProblem(fifo, "it is not a regular file")}},
        {"lock file is a symbolic link",
         {lock.semaphore(), link, "unusable lock"},
         {fileProblem(link, "it is a symbolic link")}},
        {"semaphore cannot be made",
         {badSemaphore, lock.lockFile(), "unusable lock"},
         {"cannot open the semaphore /no/such/folder (Invalid argument); going on with the lock file " +
          lock.lockFile() + " alone. Programs that know only the semaphore are not kept out."}},
        {"neither can be used",
         {badSemaphore, folder, "unusable lock"},
         {"cannot use the lock file " + folder +
              " (Is a directory): the unusable lock (/no/such/folder) then waits at most 0.4 s for its "
              "holder. Have an administrator remove that file (the next run creates it for every user; an "
              "installed package makes it root's at boot: systemd-tmpfiles --create vardex.conf).",
          "cannot open the semaphore /no/such/folder (Invalid argument); going on without the unusable lock. "
          "Programs that know only the semaphore are not kept out."}},
    };
    for (const auto& c : cases) {
        Messages messages;
        {
            // The inner block destroys the lock before the messages are compared, so anything said
            // on release is checked too. The lock counts as held even when neither part works: it
            // warns and goes on.
            CrossProcessLock unusable(c.names, QUICK, messages.sink());
            unusable.acquire();
            EXPECT_TRUE(unusable.held()) << c.name;
        }
        EXPECT_EQ(messages.lines(), c.messages) << c.name;
    }
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep") << "a linked target is never touched";
    unlink(link.c_str());
    unlink(target.c_str());
    unlink(fifo.c_str());
    rmdir(folder.c_str());
}
