#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "LoopbackSocket.h"
#include "platform/LoopbackConnection.h"

namespace platform {

namespace loopback_socket {
namespace {

SOCKET asSocket(Handle handle) { return static_cast<SOCKET>(handle); }

// A call's result as a transfer; Winsock takes at most an int's worth at a time.
Transfer transferOf(int result) {
    if (result != SOCKET_ERROR) return {static_cast<std::size_t>(result), true, false, 0};
    const int error = ::WSAGetLastError();
    return {0, false, error == WSAEWOULDBLOCK, error};
}

int chunkOf(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1 << 20)); }

}  // namespace

Transfer sendSome(Handle socket, std::span<const std::uint8_t> bytes) {
    return transferOf(::send(asSocket(socket), reinterpret_cast<const char*>(bytes.data()), chunkOf(bytes.size()), 0));
}

Transfer receiveSome(Handle socket, std::span<std::uint8_t> buffer) {
    return transferOf(::recv(asSocket(socket), reinterpret_cast<char*>(buffer.data()), chunkOf(buffer.size()), 0));
}

// select rather than WSAPoll: older WSAPoll does not report a refused connection.
Readiness waitOnce(Handle handle, Direction direction, int milliseconds) {
    const SOCKET socket = asSocket(handle);
    const bool toWrite = direction == Direction::toWrite;
    fd_set wanted;
    fd_set failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(socket, &wanted);
    FD_SET(socket, &failed);
    timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
    const int ready = ::select(0, toWrite ? nullptr : &wanted, toWrite ? &wanted : nullptr, &failed, &wait);
    if (ready == SOCKET_ERROR) return Readiness::failed;
    return ready == 0 ? Readiness::timeout : Readiness::ready;
}

int connectionFailure(Handle socket) {
    int failure = 0;
    int size = sizeof(failure);
    if (::getsockopt(asSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &size) != 0) {
        failure = ::WSAGetLastError();
    }
    return failure;
}

void closeSocket(Handle socket) { ::closesocket(asSocket(socket)); }

int lastError() { return ::WSAGetLastError(); }

int timedOutError() { return WSAETIMEDOUT; }

Error failure(const std::string& what, int error) {
    return Error{what + " (Winsock error " + std::to_string(error) + ")", error};
}

}  // namespace loopback_socket

namespace {

// Winsock must be started before the first socket and stays up for the process.
bool winsockStarted() {
    // A function-local static is set up once even when threads race here. A failed start is
    // remembered too and not tried again.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

Expected<LoopbackConnection> LoopbackConnection::connect(const LoopbackAddress& address, Clock::time_point deadline) {
    using loopback_socket::failure;
    const std::string peer = address.text();
    if (!winsockStarted()) return failure("cannot start Winsock to reach " + peer, ::WSAGetLastError());
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return failure("cannot make a socket for " + peer, ::WSAGetLastError());
    LoopbackConnection connection(static_cast<Handle>(socket));
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        return failure("cannot make the socket for " + peer + " non-blocking", ::WSAGetLastError());
    }
    // Requests and answers are small and strictly alternate: nothing is worth delaying.
    const BOOL on = TRUE;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on)) != 0) {
        return failure("cannot set TCP_NODELAY for " + peer, ::WSAGetLastError());
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = ::htons(address.port);
    std::memcpy(&target.sin_addr.s_addr, address.host.data(), address.host.size());
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return connection;
    const int started = ::WSAGetLastError();
    if (started != WSAEWOULDBLOCK) return failure("cannot connect to " + peer, started);
    return awaitConnection(std::move(connection), peer, deadline);
}

}  // namespace platform
