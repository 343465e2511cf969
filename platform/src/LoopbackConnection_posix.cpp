/*
 * Carries bytes over a non-blocking TCP socket to a loopback address, with a deadline on each
 * operation. The system call is tried first, and waitFor() is entered only when it cannot finish
 * at once. After the wait connect() asks for the outcome, while sendAll() and receive() repeat
 * their call. The object owns its socket, and noSocket marks one that was closed or moved from.
 */
#include "platform/LoopbackConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace platform {
namespace {

// Milliseconds left until the deadline, rounded up so a wait never ends early.
int millisecondsUntil(Clock::time_point deadline) {
    // With 0.3 ms left this gives 1; rounding down would give 0 and make waitFor() spin through
    // empty polls.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

enum class Readiness { ready, timeout, failed };

Readiness waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Readiness::failed;
        if (ready == 0) {
            if (Clock::now() < deadline) continue;  // the wait is capped at a minute per poll
            return Readiness::timeout;
        }
        // A hang-up or an error is reported by the call that follows.
        return Readiness::ready;
    }
}

Error systemFailure(const std::string& what, int error) { return Error{what + ": " + std::strerror(error), error}; }

int asDescriptor(std::uintptr_t handle) { return static_cast<int>(static_cast<std::intptr_t>(handle)); }

}  // namespace

Expected<LoopbackConnection> LoopbackConnection::connect(const LoopbackAddress& address, Clock::time_point deadline) {
    const std::string peer = address.text();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return systemFailure("cannot make a socket for " + peer, errno);
    // Owns the descriptor from here on, so each early return below closes it.
    LoopbackConnection connection(static_cast<Handle>(fd));
    // Requests and answers are small and strictly alternate: nothing is worth delaying.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        return systemFailure("cannot set TCP_NODELAY for " + peer, errno);
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(address.port);
    // The host bytes are already in network order, first number first, so unlike the port they are
    // copied unswapped.
    std::memcpy(&target.sin_addr.s_addr, address.host.data(), address.host.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return connection;
    // An interrupted connect goes on in the background and must not be started again, so EINTR is
    // waited out like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) return systemFailure("cannot connect to " + peer, errno);
    const Readiness ready = waitFor(fd, POLLOUT, deadline);
    if (ready == Readiness::timeout) return Error{"no connection to " + peer + " in time", ETIMEDOUT};
    if (ready == Readiness::failed) return systemFailure("cannot wait for a connection to " + peer, errno);
    // A refused connection also ends the wait for POLLOUT, so only SO_ERROR tells success from
    // failure.
    int failure = 0;
    socklen_t size = sizeof(failure);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = errno;
    if (failure != 0) return systemFailure("cannot connect to " + peer, failure);
    return connection;
}

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, noSocket)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = std::exchange(other.socket_, noSocket);
    }
    return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::close() {
    // The member is cleared before the descriptor is closed, so a second close() does nothing and
    // cannot hit a reused number.
    if (socket_ != noSocket) ::close(asDescriptor(std::exchange(socket_, noSocket)));
}

// The deadline covers the whole span, not each piece, but is looked at only when the socket takes
// nothing more. After an error some of the bytes may already have gone out.
Expected<void> LoopbackConnection::sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    const int fd = asDescriptor(socket_);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return systemFailure("cannot send", errno);
        const Readiness ready = waitFor(fd, POLLOUT, deadline);
        if (ready == Readiness::timeout) return Error{"the peer took nothing in time", ETIMEDOUT};
        if (ready == Readiness::failed) return systemFailure("cannot wait to send", errno);
    }
    return {};
}

// Returns what one recv() delivers, which may be less than the buffer holds; a caller needing a
// fixed length has to loop. Bytes already waiting are returned even after the deadline.
Received LoopbackConnection::receive(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    const int fd = asDescriptor(socket_);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0) return {ReceiveStatus::Data, static_cast<std::size_t>(got)};
        // Zero bytes mean the peer has closed, except for an empty buffer, where zero is all that
        // was asked for.
        if (got == 0) return {buffer.empty() ? ReceiveStatus::Data : ReceiveStatus::Closed, 0};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {ReceiveStatus::Closed, 0};
        const Readiness ready = waitFor(fd, POLLIN, deadline);
        if (ready == Readiness::timeout) return {ReceiveStatus::Timeout, 0};
        if (ready == Readiness::failed) return {ReceiveStatus::Closed, 0};
    }
}

}  // namespace platform
