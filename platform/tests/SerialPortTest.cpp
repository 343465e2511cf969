/*
 * Drives SerialPort against pseudo-terminals: the port opens the slave path, while the test plays
 * the device through the master end by writing bytes or closing it. Terminal settings belong to
 * the terminal and not to a descriptor, so some tests open the slave a second time to prepare or
 * inspect what the port sees. Reads take an absolute deadline, and the tests check both the status
 * and how long the call took.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <array>

namespace platform {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal whose slave stands in for a device node.
class Pty {
public:
    Pty() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // grantpt and unlockpt have to follow before the slave can be opened.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        // ptsname may return a static buffer that its next call overwrites, so the name is copied
        // into a string.
        slavePath_ = ::ptsname(master_);
    }
    ~Pty() { closeMaster(); }
    void closeMaster() {
        // A test may close the master early to simulate unplugging. The -1 then stops the
        // destructor from closing the same number again, which could by then belong to another
        // file.
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    std::string slavePath_;
};

TEST(SerialPort, SecondOpenOfALockedPortIsRefusedAsHeld) {
    Pty pty;
    auto first = SerialPort::open(pty.slavePath());
    ASSERT_EQ(first.error, PortError::None);
    auto second = SerialPort::open(pty.slavePath());
    EXPECT_EQ(second.error, PortError::Held);
    EXPECT_FALSE(second.port.has_value());
    // Destroying the port has to give up the lock, or the next open would still report Held.
    first.port.reset();
    EXPECT_EQ(SerialPort::open(pty.slavePath()).error, PortError::None);
}

TEST(SerialPort, MissingDeviceIsAbsent) {
    EXPECT_EQ(SerialPort::open("/nonexistent/ttyACM9").error, PortError::Absent);
}

// Root opens anything, so a child that gave up root stands in for an operator.
TEST(SerialPort, ADeviceThisUserMayNotOpenIsNoAccess) {
    Pty pty;
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0600), 0);
    if (::geteuid() != 0) {
        // Mode 0 denies even the owner, so an ordinary user needs no second account for this
        // check.
        ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
        EXPECT_EQ(SerialPort::open(pty.slavePath()).error, PortError::NoAccess);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. The child leaves through _exit so that it does not run the parent's exit handlers,
        // and hands the PortError back as its exit status.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        ::_exit(static_cast<int>(SerialPort::open(pty.slavePath()).error));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(PortError::NoAccess));
}

TEST(SerialPort, ConfigureSets115200EightNoneOneRawAndKeepsFlowControl) {
    Pty pty;
    auto opened = SerialPort::open(pty.slavePath());
    ASSERT_TRUE(opened.port);
    // This descriptor shares the slave's settings with the opened port: it sets the state that
    // configure() meets and reads back the result.
    int probe = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    termios before{};
    ::tcgetattr(probe, &before);
    // Parity, two stop bits, line mode and echo are switched on so that configure() has something
    // to clear. CRTSCTS and the unusual start character must survive it.
    before.c_cflag |= CRTSCTS | PARENB | CSTOPB;
    before.c_lflag |= ICANON | ECHO;
    before.c_cc[VSTART] = 0x21;
    ::tcsetattr(probe, TCSANOW, &before);

    ASSERT_EQ(opened.port->configure().error, PortError::None);

    termios after{};
    ::tcgetattr(probe, &after);
    ::close(probe);
    EXPECT_EQ(::cfgetospeed(&after), B115200);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(after.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(after.c_cc[VSTART], 0x21);
}

TEST(SerialPort, ReadsDataAndTimesOutAtTheDeadline) {
    Pty pty;
    auto opened = SerialPort::open(pty.slavePath());
    ASSERT_TRUE(opened.port);
    ASSERT_EQ(opened.port->configure().error, PortError::None);
    // A terminal left in its usual mode would alter these bytes: 0x0d would arrive as 0x0a, and
    // 0x11 would be swallowed as the start character.
    const std::array<std::uint8_t, 3> sent{0x00, 0x0d, 0x11};
    ASSERT_EQ(::write(pty.master(), sent.data(), sent.size()), 3);

    std::array<std::uint8_t, 8> buffer{};
    ReadResult got = opened.port->read(buffer, Clock::now() + 500ms);
    ASSERT_EQ(got.status, ReadStatus::Data);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(got.count)),
              std::vector<std::uint8_t>(sent.begin(), sent.end()));

    auto start = Clock::now();
    EXPECT_EQ(opened.port->read(buffer, start + 50ms).status, ReadStatus::Timeout);
    auto waited = Clock::now() - start;
    // The read may not give up before its deadline; the upper bound leaves 250 ms of slack for a
    // busy machine.
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 300ms);
}

// A terminal program leaves VMIN and VTIME at 0; an empty port then reads 0 bytes, which is
// not the end of the device.
void leaveNonBlockingReads(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A failed ASSERT returns from this helper only, and the calling test carries on.
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    // VMIN and VTIME count only outside line mode, so ICANON has to be cleared too.
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
    ::close(fd);
}

TEST(SerialPort, AnEmptyPortIsNotGoneWhateverVminAndVtimeAPreviousProgramLeft) {
    Pty pty;
    leaveNonBlockingReads(pty.slavePath());
    auto opened = SerialPort::open(pty.slavePath());
    ASSERT_TRUE(opened.port);
    ASSERT_EQ(opened.port->configure().error, PortError::None);
    termios after{};
    const int probe = ::open(pty.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(::tcgetattr(probe, &after), 0);
    ::close(probe);
    EXPECT_EQ(after.c_cc[VMIN], 1);
    EXPECT_EQ(after.c_cc[VTIME], 0);

    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(opened.port->read(buffer, Clock::now() + 50ms).status, ReadStatus::Timeout);
    // Set again behind the configured port's back: reads still wait for data.
    leaveNonBlockingReads(pty.slavePath());
    EXPECT_EQ(opened.port->read(buffer, Clock::now() + 50ms).status, ReadStatus::Timeout);
    const std::uint8_t byte = 0x42;
    ASSERT_EQ(::write(pty.master(), &byte, 1), 1);
    ReadResult got = opened.port->read(buffer, Clock::now() + 500ms);
    ASSERT_EQ(got.status, ReadStatus::Data);
    EXPECT_EQ(buffer[0], 0x42);
    pty.closeMaster();
    // VMIN and VTIME are still 0 here, so the port has to tell a closed device from one that is
    // merely empty.
    EXPECT_EQ(opened.port->read(buffer, Clock::now() + 500ms).status, ReadStatus::Gone);
}

TEST(SerialPort, ReadReportsGoneWhenTheDeviceDisappears) {
    Pty pty;
    auto opened = SerialPort::open(pty.slavePath());
    ASSERT_TRUE(opened.port);
    pty.closeMaster();
    std::array<std::uint8_t, 8> buffer{};
    auto start = Clock::now();
    EXPECT_EQ(opened.port->read(buffer, start + 1s).status, ReadStatus::Gone);
    // The deadline is a full second away, so returning within 500 ms shows that the hang-up itself
    // ended the wait.
    EXPECT_LT(Clock::now() - start, 500ms);
}

}  // namespace
}  // namespace platform
