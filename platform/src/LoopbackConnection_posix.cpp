#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "LoopbackSocket.h"
#include "platform/LoopbackConnection.h"

namespace platform {

namespace loopback_socket {
namespace {

int asDescriptor(Handle handle) { return static_cast<int>(static_cast<std::intptr_t>(handle)); }

// A call's result as a transfer; an interrupted call is made again by the caller's loop.
Transfer transferOf(ssize_t result) {
    if (result >= 0) return {static_cast<std::size_t>(result), true, false, 0};
    const int error = errno;
    return {0, false, error == EAGAIN || error == EWOULDBLOCK || error == EINTR, error};
}

}  // namespace

Transfer sendSome(Handle socket, std::span<const std::uint8_t> bytes) {
    Transfer sent = transferOf(::send(asDescriptor(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL));
    // Nothing taken of a non-empty buffer: wait until the peer takes more.
    if (sent.moved && sent.count == 0) return {0, false, true, 0};
    return sent;
}

Transfer receiveSome(Handle socket, std::span<std::uint8_t> buffer) {
    return transferOf(::recv(asDescriptor(socket), buffer.data(), buffer.size(), 0));
}

Readiness waitOnce(Handle socket, Direction direction, int milliseconds) {
    const short events = direction == Direction::toWrite ? POLLOUT : POLLIN;
    pollfd entry{asDescriptor(socket), events, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready < 0) return errno == EINTR ? Readiness::timeout : Readiness::failed;
    return ready == 0 ? Readiness::timeout : Readiness::ready;
}

int connectionFailure(Handle socket) {
    int failure = 0;
    socklen_t size = sizeof(failure);
    if (::getsockopt(asDescriptor(socket), SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = errno;
    return failure;
}

void closeSocket(Handle socket) { ::close(asDescriptor(socket)); }

int lastError() { return errno; }

int timedOutError() { return ETIMEDOUT; }

Error failure(const std::string& what, int error) { return Error{what + ": " + std::strerror(error), error}; }

}  // namespace loopback_socket

Expected<LoopbackConnection> LoopbackConnection::connect(const LoopbackAddress& address, Clock::time_point deadline) {
    using loopback_socket::failure;
    const std::string peer = address.text();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failure("cannot make a socket for " + peer, errno);
    LoopbackConnection connection(static_cast<Handle>(fd));
    // Requests and answers are small and strictly alternate: nothing is worth delaying.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        return failure("cannot set TCP_NODELAY for " + peer, errno);
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(address.port);
    std::memcpy(&target.sin_addr.s_addr, address.host.data(), address.host.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return connection;
    if (errno != EINPROGRESS && errno != EINTR) return failure("cannot connect to " + peer, errno);
    return awaitConnection(std::move(connection), peer, deadline);
}

}  // namespace platform
