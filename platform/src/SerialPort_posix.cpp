#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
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

SerialPort::OpenResult failedOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return {PortError::Absent, error, std::nullopt};
        case EACCES:
        case EPERM:
            return {PortError::NoAccess, error, std::nullopt};
        case EBUSY:
            return {PortError::Held, error, std::nullopt};
        default:
            return {PortError::Other, error, std::nullopt};
    }
}

ConfigureResult configureFailure(const char* call) { return {PortError::Configure, errno, call}; }

}  // namespace

SerialPort::OpenResult SerialPort::open(const std::string& path) {
    // Regular files, folders, pipes and sockets are refused before they are even opened.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failedOpen(errno);
    if (!S_ISCHR(info.st_mode)) return {PortError::NotATerminal, ENOTTY, std::nullopt};
    // Non-blocking so that opening never waits for a carrier line.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failedOpen(errno);
    SerialPort port{UniqueFd(fd)};
    if (::isatty(fd) != 1) return {PortError::NotATerminal, ENOTTY, std::nullopt};
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        return {error == EWOULDBLOCK ? PortError::Held : PortError::Other, error, std::nullopt};
    }
    return {PortError::None, 0, std::move(port)};
}

SerialPort::SerialPort(SerialPort&& other) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&& other) noexcept = default;
SerialPort::~SerialPort() = default;

bool serialPortPresent(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string comPortPath(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

ConfigureResult SerialPort::configure(const LineSettings& line) {
    termios settings{};
    if (::tcgetattr(handle_.get(), &settings) != 0) return configureFailure("tcgetattr");
    // The frames are binary: the terminal's line editing, echo, signal characters and
    // character translations would corrupt them, so they go, and so does software flow
    // control, whose characters would be taken out of or put into the data.
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    if (line.hardwareFlowControlOff) settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    settings.c_cc[VMIN] = line.minimumBytes;
    settings.c_cc[VTIME] = line.waitTenths;
    if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0) {
        return configureFailure("cfsetspeed");
    }
    if (::tcsetattr(handle_.get(), TCSANOW, &settings) != 0) return configureFailure("tcsetattr");
    return {};
}

ConfigureResult SerialPort::setReadTiming(unsigned char minimumBytes, unsigned char waitTenths) {
    termios settings{};
    if (::tcgetattr(handle_.get(), &settings) != 0) return configureFailure("tcgetattr");
    settings.c_cc[VMIN] = minimumBytes;
    settings.c_cc[VTIME] = waitTenths;
    if (::tcsetattr(handle_.get(), TCSANOW, &settings) != 0) return configureFailure("tcsetattr");
    return {};
}

bool SerialPort::write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t written = ::write(handle_.get(), bytes.data(), bytes.size());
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
        if (!waitFor(handle_.get(), POLLOUT, deadline, gone)) {
            return false;
        }
    }
    return true;
}

ReadResult SerialPort::read(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    for (;;) {
        ssize_t got = ::read(handle_.get(), buffer.data(), buffer.size());
        if (got > 0) {
            return {ReadStatus::Data, static_cast<std::size_t>(got)};
        }
        if (got == 0 && !buffer.empty() && hungUp(handle_.get())) {
            return {ReadStatus::Gone, 0};
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN) {
            return {ReadStatus::Gone, 0};
        }
        bool gone = false;
        if (!waitFor(handle_.get(), POLLIN, deadline, gone)) {
            return {gone ? ReadStatus::Gone : ReadStatus::Timeout, 0};
        }
    }
}

}  // namespace platform
