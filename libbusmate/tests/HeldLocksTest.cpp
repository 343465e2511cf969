// Locks held by a process that is told to terminate are given back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NamedSemaphore.h"
#include "PseudoTerminal.h"
#include "busmate/Busmate.h"

using namespace NV_CAN;

namespace {

int valueOf(const std::string& name)
{
    // Without O_CREAT a missing semaphore is not created and the result stays -1; 0 means held and
    // 1 free.
    sem_t* semaphore = sem_open(name.c_str(), 0);
    int value = -1;
    if (semaphore != SEM_FAILED) {
        sem_getvalue(semaphore, &value);
        sem_close(semaphore);
    }
    return value;
}

}  // namespace

TEST(HeldLocks, TerminationSignalReleasesHeldLocks)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        const busmate_test::ScopedLockName first("term-a");
        const busmate_test::ScopedLockName second("term-b");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Comes before the first lock is taken, so that a signal at any later moment finds the
            // handling in place.
            releaseLocksOnTermination();
            NamedSemaphore a(first.name());
            NamedSemaphore b(second.name());
            a.acquire();
            b.acquire();
            // Tells the parent that both locks are held; a signal sent earlier could hit the child
            // before it has them.
            const char byte = 1;
            (void)!write(ready[1], &byte, 1);
            // The child must not return into the test runner, which would go on with the remaining
            // tests a second time.
            for (;;) {
                pause();
            }
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        EXPECT_EQ(valueOf(first.name()), 0);
        kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The child exits by itself instead of dying from the signal: 143 for SIGTERM, 130 for
        // SIGINT.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
        EXPECT_EQ(valueOf(first.name()), 1);
        EXPECT_EQ(valueOf(second.name()), 1);
        close(ready[0]);
        close(ready[1]);
    }
}

TEST(HeldLocks, ReleasedLockIsNotPostedTwice)
{
    const busmate_test::ScopedLockName name("twice");
    {
        NamedSemaphore lock(name.name());
        lock.acquire();
        lock.release();
        // A second post would raise the semaphore to 2 and let two holders in at once.
        lock.release();
    }
    EXPECT_EQ(valueOf(name.name()), 1);
}

TEST(HeldLocks, LockThatCannotBeCreatedIsSkippedWithAWarning)
{
    // A semaphore name may not hold further slashes after the first, so sem_open() refuses this
    // one.
    const std::string impossible = "/no/such/folder";
    testing::internal::CaptureStderr();
    NamedSemaphore lock(impossible);
    lock.acquire();  // must not block
    lock.release();
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(lock.isOpen());
    EXPECT_EQ(warning, "busmate: cannot open the lock " + impossible + " (Invalid argument); going on without it\n");
}
