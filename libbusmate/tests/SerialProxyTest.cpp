// The proxy on a real terminal device (a pseudo-terminal), on ports that are missing,
// held by another program or not serial ports at all.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ProxyPortSettings.h"
#include "PseudoTerminal.h"
#include "ScopedLockName.h"
#include "ScriptedBus.h"
#include "SerialMessage.h"
#include "SerialProxy.h"

using namespace NV_CAN;
using namespace busmate_test;
using Bytes = std::vector<uint8_t>;

namespace {

// Frame 0x7E5 with data 01 05: 13 message bytes, 14 after byte stuffing, 16 with the zero at
// either end.
const Bytes DISCOVERY_ON_THE_WIRE{0x00, 0x02, 0x82, 0x01, 0x01, 0x03, 0xE5, 0x07,
                                  0x01, 0x06, 0x02, 0x01, 0x05, 0xE7, 0x59, 0x00};

// Messages on standard error start with the name of the running program, which is the test binary
// here.
std::string program() { return program_invocation_short_name; }

// A folder of the test's own, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = "/tmp/busmate-proxy-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        path_ = pattern;
    }
    // remove_all() deletes symbolic links themselves and does not follow them, so a link to a
    // device costs only the link.
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Said {
    std::string out;
    std::string err;
};

// What opening `path` prints, and whether the proxy ends up with an open port.
Said openAndCapture(const std::string& path, bool& opened) {
    const ScopedLockName lock("open");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // The inner scope ends the proxy before the captures are read, so output from its
        // destructor is included.
        SerialProxy proxy(path, lock.names());
        opened = proxy.isOpen();
        errno = 0;
        // Writing is tried on a refused port as well, which lets callers check that nothing
        // reached the path.
        EXPECT_EQ(proxy.write(standardFrame(0x7E5, {0x01, 0x05})), opened ? 16 : -1) << path;
    }
    Said said;
    said.out = testing::internal::GetCapturedStdout();
    said.err = testing::internal::GetCapturedStderr();
    return said;
}

}  // namespace

TEST(SerialProxy, WritesTheFrameMessageAndReadsTheReply) {
    // Declared before the proxy, so the proxy is destroyed while the device still exists.
    PseudoTerminal device;
    const ScopedLockName lock("proxy");
    SerialProxy proxy(device.slavePath(), lock.names());
    ASSERT_TRUE(proxy.isOpen());
    EXPECT_EQ(proxy.getPortname(), device.slavePath());

    EXPECT_EQ(proxy.write(standardFrame(0x7E5, {0x01, 0x05})), 16);
    EXPECT_EQ(device.readFromHost(16), DISCOVERY_ON_THE_WIRE);

    const can_frame reply = replyFrom(0x1234, {0x01, 0x05, 0x00, 0x07, 0x2A, 0x00});
    device.writeToHost(buildWireMessage(reply, PROXY_FRAME_KIND));
    can_frame received{};
    // 8 plus the 6 data bytes, the same count that SerialReceiver gives.
    EXPECT_EQ(proxy.read(received), 14);
    EXPECT_EQ(frameText(received), frameText(reply));
}

TEST(SerialProxy, LinkToATerminalIsFollowed) {
    PseudoTerminal device;
    const TemporaryFolder folder;
    const std::string link = folder.file("ttyACM0");
    // The terminal check must look at what the link leads to, not at the link itself.
    ASSERT_EQ(symlink(device.slavePath().c_str(), link.c_str()), 0);
    const ScopedLockName lock("link");
    SerialProxy proxy(link, lock.names());
    ASSERT_TRUE(proxy.isOpen());
    EXPECT_EQ(proxy.write(standardFrame(0x7E5, {0x01, 0x05})), 16);
    EXPECT_EQ(device.readFromHost(16), DISCOVERY_ON_THE_WIRE);
}

TEST(SerialProxy, PortThatCannotBeOpenedSaysSoAndAnswersNothing) {
    const ScopedLockName lock("missing");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The constructor reports the problem and does not throw: the system's text goes to standard
    // output, the advice to standard error.
    SerialProxy proxy("/nonexistent/ttyBUSMATE", lock.names());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error opening /nonexistent/ttyBUSMATE: No such file or directory\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              program() +
                  ": there is no serial port /nonexistent/ttyBUSMATE. Connect the manikin and give its port: a COM "
                  "number or the device path, e.g. /dev/ttyACM0.\n");
    EXPECT_FALSE(proxy.isOpen());
    // Cleared so that EBADF below can only come from write().
    errno = 0;
    EXPECT_EQ(proxy.write(standardFrame(0x7E5, {0x00, 0x00})), -1);
    EXPECT_EQ(errno, EBADF);
    can_frame frame{};
    EXPECT_EQ(proxy.read(frame), 0);
}

TEST(SerialProxy, WhatIsNotASerialPortIsNeitherUsedNorTouched) {
    const TemporaryFolder folder;
    const std::string firmware = folder.file("firmware.bin");
    // The literal is split because \x7F followed by E would be read as one longer hex escape. The
    // length 10 is that byte plus the nine of "ELF image".
    const std::string image = std::string(
                                  "\x7F"
                                  "ELF image",
                                  10) +
                              std::string(300, '\x5A');
    std::ofstream(firmware, std::ios::binary) << image;
    const std::string linkToFirmware = folder.file("ttyACM7");
    ASSERT_EQ(symlink(firmware.c_str(), linkToFirmware.c_str()), 0);
    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string subfolder = folder.file("folder");
    ASSERT_EQ(mkdir(subfolder.c_str(), 0700), 0);

    // /dev/null is a character device but no terminal, so being a device is not enough. The link
    // shows that the target is what gets checked.
    for (const std::string& path : {firmware, linkToFirmware, pipe, subfolder, std::string("/dev/null")}) {
        // Starts as the wrong answer, so the check fails if it is not set.
        bool opened = true;
        const Said said = openAndCapture(path, opened);
        EXPECT_FALSE(opened) << path;
        EXPECT_EQ(said.out, "Error opening " + path + ": Inappropriate ioctl for device\n");
        EXPECT_EQ(said.err, program() + ": " + path +
                                " is not a serial port (not a terminal device) and was left untouched. Give the "
                                "manikin's port: a COM number or the device path, e.g. /dev/ttyACM0.\n");
    }
    // openAndCapture() tried to write a frame to this path, directly and through the link.
    EXPECT_EQ(contentOf(firmware), image) << "nothing may be written into a file given as the port";
}

TEST(SerialProxy, PortLockedByAnotherProgramIsSaidAndLeftAlone) {
    PseudoTerminal device;
    // flock() locks belong to the open file description, so a second open in the same process
    // conflicts just as another program would.
    const int other = ::open(device.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    bool opened = true;
    const Said said = openAndCapture(device.slavePath(), opened);
    EXPECT_FALSE(opened);
    // This is the system's text for EWOULDBLOCK, which a lock attempt without waiting gives when
    // the lock is taken.
    EXPECT_EQ(said.out, "Error opening " + device.slavePath() + ": Resource temporarily unavailable\n");
    EXPECT_EQ(said.err, program() + ": " + device.slavePath() +
                            " is held by another program (its port lock is taken). Close that program (for "
                            "example a running vardex) or wait for it to finish, then try again.\n");
    EXPECT_EQ(device.readFromHost(1, 50), Bytes{}) << "nothing is written to a port another program holds";
    ::close(other);
}

TEST(SerialProxy, OpenPortIsLockedAgainstOtherPrograms) {
    PseudoTerminal device;
    const ScopedLockName lock("flock");
    // Held by pointer so that the test can end the proxy while the other descriptor stays open.
    auto proxy = std::make_unique<SerialProxy>(device.slavePath(), lock.names());
    ASSERT_TRUE(proxy->isOpen());
    const int other = ::open(device.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    proxy.reset();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the port's lock goes with the proxy";
    ::close(other);
}

TEST(SerialProxy, PortWithoutAccessRightsIsSaidToExist) {
    PseudoTerminal device;
    ASSERT_EQ(chmod(device.slavePath().c_str(), 0600), 0);
    // Root may open anything: the attempt is made by an unprivileged child.
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool root = geteuid() == 0;
        // The group is changed first, because after setuid() the process may lack the right to do
        // so.
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) {
            // Distinct exit codes tell a failed setup from a result, and _exit() skips the test
            // runner's clean-up in the child.
            _exit(3);
        }
        // Mode bits bind the owner too, so mode 0 shuts an ordinary user out of their own device.
        if (!root && chmod(device.slavePath().c_str(), 0) != 0) {
            _exit(4);
        }
        const platform::SerialPort::OpenResult opened = platform::SerialPort::open(device.slavePath());
        // A failed expectation in the child would not reach the parent, so the result travels as
        // two numbers through the pipe.
        const int answer[2] = {static_cast<int>(opened.error), opened.systemError};
        (void)!write(report[1], answer, sizeof answer);
        _exit(0);
    }
    // With the parent's write end closed, read() returns 0 if the child ends without an answer,
    // instead of blocking.
    close(report[1]);
    int answer[2] = {-1, -1};
    EXPECT_EQ(read(report[0], answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(answer[0], static_cast<int>(platform::PortError::NoAccess));
    EXPECT_EQ(answer[1], EACCES);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The wording is tested by a direct call, for which the port need not exist: the kind of error
    // and errno are handed in.
    reportPortProblem("/dev/ttyACM0", platform::PortError::NoAccess, EACCES);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening /dev/ttyACM0: Permission denied\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              program() +
                  ": /dev/ttyACM0 exists, but this user may not open it (permission denied). Install the udev rules "
                  "70-vardex.rules (in /usr/lib/udev/rules.d or <prefix>/lib/udev/rules.d), add the user to the "
                  "plugdev group, log in again and reconnect the manikin.\n");
}

TEST(SerialProxy, SecondProxyWaitsForThePortLock) {
    PseudoTerminal device;
    const ScopedLockName lock("contended");
    const LockTimings quick{std::chrono::milliseconds(10), std::chrono::milliseconds(50),
                            std::chrono::milliseconds(200), std::chrono::minutes(1)};
    auto first = std::make_unique<SerialProxy>(device.slavePath(), lock.names(), quick);

    std::mutex mutex;
    std::condition_variable said;
    std::vector<std::string> messages;
    std::atomic<bool> secondOpened{false};
    std::thread second([&] {
        SerialProxy proxy(device.slavePath(), lock.names(), quick, [&](const std::string& text) {
            const std::lock_guard guard(mutex);
            messages.push_back(text);
            said.notify_all();
        });
        secondOpened = proxy.isOpen();
    });
    {
        std::unique_lock guard(mutex);
        ASSERT_TRUE(said.wait_for(guard, std::chrono::seconds(10), [&] { return !messages.empty(); }));
    }
    EXPECT_FALSE(secondOpened) << "the port is still held by the first proxy";
    first.reset();
    second.join();
    EXPECT_TRUE(secondOpened);
    EXPECT_EQ(messages, std::vector<std::string>{"waiting for the contended lock (" + lock.semaphore() +
                                                 "), held by another running program"});
}

// Frames begin at least 1 ms apart, and what the caller does between two frames overlaps
// that pause instead of adding to it.
TEST(SerialProxy, FramesBeginAMillisecondApartAndWorkBetweenThemOverlapsThePause) {
    using namespace std::chrono;
    PseudoTerminal device;
    const ScopedLockName lock("pace");
    SerialProxy proxy(device.slavePath(), lock.names());
    ASSERT_TRUE(proxy.isOpen());
    constexpr int frames = 20;
    const can_frame frame = standardFrame(0x7E5, {0x01, 0x05});

    const auto start = steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(proxy.write(frame), 16);
        std::this_thread::sleep_for(microseconds(900));  // the caller's own work
    }
    const auto took = steady_clock::now() - start;

    // 19 whole gaps at least; a pause after every frame would add the work to each,
    // 20 x 1.9 ms.
    EXPECT_GE(took, milliseconds(19));
    // Overlapping work makes about 19 gaps of 1 ms plus the last 0.9 ms of work, near 20 ms; work
    // added to the pause would make 38 ms. The limit lies between them, with room for sleeps that
    // run late.
    EXPECT_LT(took, milliseconds(34));
    // The 320 bytes wait in the terminal until now, so reading them takes no part in the timing.
    EXPECT_EQ(device.readFromHost(16 * frames).size(), 16u * frames);
}
