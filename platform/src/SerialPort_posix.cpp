#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

// Milliseconds left until the deadline, rounded up so a wait never ends early.
int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// Waits for the wanted poll events; false on timeout. Sets gone when the device failed.
bool waitFor(int fd, short events, Clock::time_point deadline, bool& gone) {
    for (;;) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (entry.revents & (POLLERR | POLLNVAL)) != 0) {
            gone = true;
            return false;
        }
        if (ready == 0) {
            return false;
        }
        // A hang-up with data still queued is read first; a read then reports the end.
        return true;
    }
}

// A read of 0 bytes means the end only when the line hung up; with VMIN and VTIME at 0 it
// only means that nothing has arrived yet.
bool hungUp(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

SerialPort::OpenResult SerialPort::open(const std::string& path) {
    // Non-blocking so that opening never waits for a carrier line.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) return {PortError::NoAccess, std::nullopt};
        return {errno == EBUSY ? PortError::Held : PortError::Absent, std::nullopt};
    }
    SerialPort port(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return {PortError::Held, std::nullopt};
    }
    return {PortError::None, std::move(port)};
}

SerialPort::SerialPort(SerialPort&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

PortError SerialPort::configure() {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) {
        return PortError::Configure;
    }
    // The frames are binary: the terminal's line editing, echo, signal characters and
    // character translations would corrupt them, so they go. Hardware flow control and the
    // special characters stay as the driver reported them.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // A terminal program may have left VMIN and VTIME at 0, where a read of an empty port
    // returns 0 bytes as if the device had gone; one byte at least, no inter-byte timer.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0) {
        return PortError::Configure;
    }
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
        return PortError::Configure;
    }
    return PortError::None;
}

bool SerialPort::write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return false;
        }
        bool gone = false;
        if (!waitFor(fd_, POLLOUT, deadline, gone)) {
            return false;
        }
    }
    return true;
}

ReadResult SerialPort::read(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    for (;;) {
        ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got > 0) {
            return {ReadStatus::Data, static_cast<std::size_t>(got)};
        }
        if (got == 0 && !buffer.empty() && hungUp(fd_)) {
            return {ReadStatus::Gone, 0};
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN) {
            return {ReadStatus::Gone, 0};
        }
        bool gone = false;
        if (!waitFor(fd_, POLLIN, deadline, gone)) {
            return {gone ? ReadStatus::Gone : ReadStatus::Timeout, 0};
        }
    }
}

}  // namespace platform
