/*
 * Runs SemaphoreFolder::clear() against real files, real POSIX semaphores and real processes. The
 * fixture gives each test its own temporary root, with two lock files, two semaphore names and a
 * folder path derived from it. A test first leaves remains there, then calls clear() and checks
 * both the returned result and what is still present. Lock holders and operators with another user
 * id are separate processes, because a lock has to end with its holder and a changed user id must
 * not stay with the test program. The tests that change users need root and are skipped without
 * it.
 */
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pwd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "SemaphoreFolder.h"
#include "SpawnedProcess.h"
#include "TempFolder.h"

namespace nodeflash {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The build supplies this path as a macro. The program carries out its arguments as steps, such as
// "out:locked\n" to print a line.
const std::string kStandIn = NODEFLASH_STAND_IN;

// Without O_CREAT, sem_open only finds a semaphore and never makes one, so asking does not change
// the state being checked.
bool semaphoreExists(const std::string& name) {
    sem_t* semaphore = ::sem_open(name.c_str(), 0);
    if (semaphore == SEM_FAILED) {
        // Any failure counts as absent, a refused permission as well as a missing name.
        return false;
    }
    ::sem_close(semaphore);
    return true;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so compare the
// result with non-empty text.
std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The process-wide umask, set for one test and put back.
class UmaskGuard {
public:
    // umask() returns the old mask while setting the new one, so a single call both saves and
    // changes it.
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }
    // A copy would put the mask back a second time, possibly after another guard had changed it.
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    mode_t previous_;
};

// Gives each test fresh paths and semaphore names and removes both afterwards. In locks, index 0
// is the serial lock and index 1 the bus lock; some tests rely on that order.
class NodeflashSemaphoreFolder : public ::testing::Test {
protected:
    NodeflashSemaphoreFolder() {
        // Named after the unique temporary folder, so parallel runs never share a semaphore.
        // Appended rather than "/" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
        std::string unique = "/";
        // Only the last path component is used, because a portable semaphore name has one leading
        // slash and no others. A root of /tmp/nodeflash-test-Ab12Cd gives
        // "/nodeflash-test-Ab12Cd-serial".
        unique += root.path().filename().string();
        // The lock files lie directly in the root, outside folder(), so they do not disturb the
        // checks that the folder is empty.
        locks = {{unique + "-serial", (root.path() / "serial.lock").string()},
                 {unique + "-bus", (root.path() / "bus.lock").string()}};
    }
    // Named semaphores live outside the temporary folder and outlast the process, so removing root
    // would not remove them. Names already unlinked merely fail here, and that is ignored.
    ~NodeflashSemaphoreFolder() override {
        for (const NamedLock& lock : locks) {
            ::sem_unlink(lock.semaphore.c_str());
        }
    }

    // Semaphores as a holder killed while holding them leaves them: value 0.
    void leaveSemaphores() const {
        for (const NamedLock& lock : locks) {
            // O_CREAT without O_EXCL opens a semaphore that already exists and then ignores the
            // mode and the value 0. Closing it below frees only this handle; the name stays until
            // sem_unlink.
            sem_t* semaphore = ::sem_open(lock.semaphore.c_str(), O_CREAT, 0600, 0);
            ASSERT_NE(semaphore, SEM_FAILED);
            ::sem_close(semaphore);
        }
    }
    bool bothSemaphoresExist() const {
        return semaphoreExists(locks[0].semaphore) && semaphoreExists(locks[1].semaphore);
    }
    // Not the opposite of bothSemaphoresExist(): with just one semaphore left, both methods return
    // false.
    bool noSemaphoreExists() const {
        return !semaphoreExists(locks[0].semaphore) && !semaphoreExists(locks[1].semaphore);
    }
    // The nested folders make clear() remove a whole tree, not just the files at the top. Each
    // temporary stream closes at the end of its statement, so the text is on disk on return.
    void leaveFiles() const {
        fs::create_directories(folder() / "sub" / "deeper");
        std::ofstream(folder() / "sem.configcan") << "left";
        std::ofstream(folder() / "sub" / "deeper" / "file") << "left";
    }
    // Three levels below root and not made by the fixture, so a test decides whether clear() meets
    // a missing folder, a real one or a link.
    fs::path folder() const { return root.path() / "cmd-busmate" / "dev" / "shm"; }
    // Each call builds a new object, so nothing but the file system and the semaphores carries
    // over from one clear() to the next.
    SemaphoreFolder semaphores() const { return SemaphoreFolder(folder().string() + "/", locks); }

    TempFolder root;
    std::vector<NamedLock> locks;
};

TEST_F(NodeflashSemaphoreFolder, ClearsEverythingWhenNoLiveProcessHoldsTheLocks) {
    // This mask would cut a mode of 0666 down to 0600, so the mode check below passes only if the
    // lock files get their permissions regardless of the umask.
    UmaskGuard restrictive(077);
    ASSERT_TRUE(semaphores().clear());  // creates the missing parents and the lock files
    leaveSemaphores();
    leaveFiles();
    ASSERT_TRUE(bothSemaphoresExist());

    const auto cleared = semaphores().clear();
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_TRUE(noSemaphoreExists());
    // symlink_status does not follow links, so a link to a directory would fail here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder())));
    EXPECT_TRUE(fs::is_empty(folder()));
    for (const NamedLock& lock : locks) {
        struct stat info {};
        ASSERT_EQ(::stat(lock.lockFile.c_str(), &info), 0) << lock.lockFile;
        // st_mode also holds the file type; the mask keeps just the permission bits.
        EXPECT_EQ(info.st_mode & 0777, 0666u) << "every operator must be able to take " << lock.lockFile;
    }
    EXPECT_TRUE(semaphores().clear());  // nothing to remove is fine
}

TEST_F(NodeflashSemaphoreFolder, LeavesEverythingWhileALiveProcessHoldsEitherLock) {
    ASSERT_TRUE(semaphores().clear());
    for (const NamedLock& held : locks) {
        // Laid out anew in each round, because the end of the round before cleared everything.
        leaveSemaphores();
        leaveFiles();
        // The steps run in order: take the lock, report it, then stay alive until standard input
        // closes.
        SpawnedProcess holder({kStandIn, {"hold-lock:" + held.lockFile, "out:locked\n", "wait-stdin"}});
        ASSERT_TRUE(holder.started());
        // Waiting for this line ensures the lock is taken before clear() runs; without it the two
        // processes would race.
        ASSERT_EQ(holder.readLine(), "locked");

        const auto whileHeld = semaphores().clear();
        // A held lock is not an error: clear() reports success and leaves everything in place.
        ASSERT_TRUE(whileHeld) << whileHeld.error().message;
        EXPECT_TRUE(bothSemaphoresExist()) << held.lockFile;
        EXPECT_EQ(contents(folder() / "sem.configcan"), "left");

        // However the holder ends, the kernel drops its lock.
        ::kill(holder.pid(), SIGKILL);
        // kill() only sends the signal. The lock is certain to be gone once the process has ended,
        // so the wait must come before the next clear().
        ASSERT_TRUE(holder.waitForExit());
        const auto afterwards = semaphores().clear();
        ASSERT_TRUE(afterwards) << afterwards.error().message;
        EXPECT_TRUE(noSemaphoreExists()) << held.lockFile;
        EXPECT_TRUE(fs::is_empty(folder()));
    }
}

TEST_F(NodeflashSemaphoreFolder, LinksAreRemovedAsLinksAndTheirTargetsStayUntouched) {
    TempFolder outside;
    outside.write("precious", "keep me");
    fs::create_directories(outside.path() / "inner");
    outside.write("inner/precious", "keep me too");
    // Just the parent is made, which leaves the name of the folder free for the link.
    fs::create_directories(folder().parent_path());

    // The folder itself is a link.
    fs::create_directory_symlink(outside.path(), folder());
    ASSERT_TRUE(semaphores().clear());
    // The link must have been replaced by a real, empty directory, not emptied through to its
    // target.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder())));
    EXPECT_TRUE(fs::is_empty(folder()));

    // Links inside the folder, to a folder and to a file.
    fs::create_directory_symlink(outside.path() / "inner", folder() / "linked-folder");
    fs::create_symlink(outside.path() / "precious", folder() / "linked-file");
    fs::create_directories(folder() / "sub");
    // A link one level down, pointing at the whole outside folder: a removal that followed it
    // would delete both precious files.
    fs::create_directory_symlink(outside.path(), folder() / "sub" / "deeper-link");
    ASSERT_TRUE(semaphores().clear());
    EXPECT_TRUE(fs::is_empty(folder()));

    EXPECT_EQ(contents(outside.path() / "precious"), "keep me");
    EXPECT_EQ(contents(outside.path() / "inner" / "precious"), "keep me too");
}

TEST_F(NodeflashSemaphoreFolder, LockFilesThatAreNotRegularFilesAreRefused) {
    // The second lock is the bad one, so the test also shows that a sound first lock file does not
    // let clear() remove anything.
    const fs::path lockFile = locks[1].lockFile;
    const std::string notRegular = "cannot clear the tool's locks: the lock file " + lockFile.string() +
                                   " is not a regular file; remove it (it is created again)";
    // make puts the unsuitable object at the lock path, and message is the exact error expected
    // for it.
    struct Case {
        std::function<void()> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { fs::create_symlink(root.path() / "target", lockFile); },
         "cannot clear the tool's locks: the lock file " + lockFile.string() +
             " is a symbolic link, which is refused; remove the link (the locks create a real file)"},
        {[&] { fs::create_directory(lockFile); }, notRegular},
        {[&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0); }, notRegular},
    };
    for (const Case& test : cases) {
        // The file the link points to. Its text is compared after clear(), which shows that the
        // link was not followed and written through.
        root.write("target", "data");
        test.make();
        leaveSemaphores();
        const auto cleared = semaphores().clear();
        ASSERT_FALSE(cleared);
        EXPECT_EQ(cleared.error().message, test.message);
        EXPECT_TRUE(bothSemaphoresExist());
        EXPECT_EQ(contents(root.path() / "target"), "data");
        // Frees the path for the next case. For the link this removes the link itself, not its
        // target.
        fs::remove(lockFile);
    }
}

// What a first operator left is not a second operator's to remove: /dev/shm is sticky and
// the folder belongs to the first. Clearing leaves both (they are shared) and succeeds.
TEST_F(NodeflashSemaphoreFolder, ASecondOperatorClearsAroundWhatTheFirstLeft) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    constexpr uid_t kOtherUser = 65534;  // nobody
    {
        // With no mask the semaphores made below keep their full 0666, so the second user may open
        // them.
        UmaskGuard open(0);
        ASSERT_TRUE(semaphores().clear());  // the folder and the lock files, as the first operator
        for (const NamedLock& lock : locks) {
            sem_t* semaphore = ::sem_open(lock.semaphore.c_str(), O_CREAT, 0666, 1);
            ASSERT_NE(semaphore, SEM_FAILED);
            ::sem_close(semaphore);
        }
    }
    // mkdtemp makes the root with mode 0700, which would keep the second user from reaching
    // anything in it. Others may now enter and read, but not add or remove entries.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // Without write permission on the parent, the second user cannot remove or replace the folder
    // itself.
    fs::permissions(folder().parent_path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    // Giving up root cannot be undone, so it happens in a child and the parent keeps its rights
    // for the checks and the cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group must change first, since after setuid the process no longer has the right to
        // change it. Exit code 3 marks a failed switch, 1 a failed clear(). _exit skips the
        // destructors, which would otherwise remove the parent's files and semaphores.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(3);
        const auto cleared = semaphores().clear();
        if (!cleared) {
            std::fprintf(stderr, "%s\n", cleared.error().message.c_str());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second operator's clearing failed";
    EXPECT_TRUE(bothSemaphoresExist());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder())));

    // The first operator still clears them.
    ASSERT_TRUE(semaphores().clear());
    EXPECT_TRUE(noSemaphoreExists());
}

// A lock file its owner closed to others cannot be mended by another operator's chmod: the
// message names the owner and sends the operator to an administrator.
TEST_F(NodeflashSemaphoreFolder, ALockFileClosedByItsOwnerNamesTheOwnerAndTheRemedy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    constexpr uid_t kOwner = 65534;     // nobody
    constexpr uid_t kOperator = 65533;  // anyone else
    const std::string lockFile = locks[0].lockFile;
    root.write(fs::path(lockFile).filename().string(), "");
    ASSERT_EQ(::chown(lockFile.c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
    // Others can reach the lock file but not replace it, so the refusal comes from the file's own
    // mode 0600.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    // Carries the message back, since the child's memory, test results included, is not shared
    // with the parent.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        if (::setgid(kOperator) != 0 || ::setuid(kOperator) != 0) ::_exit(3);
        const auto cleared = semaphores().clear();
        const std::string message = cleared ? "cleared" : cleared.error().message;
        (void)!::write(report[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string message;
    char chunk[512];
    // Reads until the end of the pipe, which comes only because the parent closed its own write
    // end above. Reading before waitpid also keeps a long message from blocking the child on a
    // full pipe.
    for (ssize_t count; (count = ::read(report[0], chunk, sizeof chunk)) > 0;) {
        message.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Whether uid 65534 has a name depends on the machine, so the expected text takes either form,
    // for example "user nobody (uid 65534)" or "uid 65534".
    const passwd* owner = ::getpwuid(kOwner);
    const std::string ownerName =
        owner != nullptr ? "user " + std::string(owner->pw_name) + " (uid 65534)" : "uid 65534";
    EXPECT_EQ(message, "cannot clear the tool's locks: cannot open the lock file " + lockFile +
                           ": Permission denied; it belongs to " + ownerName +
                           ", who made it unusable for the other operators. Have an administrator remove it (sudo rm " +
                           lockFile +
                           "); an installed package makes it anew for everyone (systemd-tmpfiles --create "
                           "vardex.conf)");
}

TEST_F(NodeflashSemaphoreFolder, AFolderThatCannotBeCreatedIsAnError) {
    // A regular file in the middle of the path stops root as well, so this test needs no
    // particular user.
    root.write("blocker", "a file where a folder must go");
    const auto cleared = SemaphoreFolder(root.path() / "blocker" / "shm", locks).clear();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().message,
              "cannot create the semaphore folder " + (root.path() / "blocker" / "shm").string() + ": Not a directory");
}

}  // namespace
}  // namespace nodeflash
