/*
 * Carries bytes over a Winsock TCP socket to a loopback address, with a deadline on each
 * operation. connect() makes the socket non-blocking, so a call that cannot go on fails with
 * WSAEWOULDBLOCK and waitFor() does the waiting in select(). connect() then asks for the outcome
 * once, while sendAll() and receive() try their call again. Errors come from WSAGetLastError(),
 * not errno, and have to be fetched before another Winsock call replaces them. The object owns its
 * socket until it is closed or moved from.
 */
#include "platform/LoopbackConnection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace platform {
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

Error socketFailure(const std::string& what, int error) {
    return Error{what + " (Winsock error " + std::to_string(error) + ")", error};
}

timeval timeLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const long milliseconds = static_cast<long>(std::clamp<decltype(left)>(left, 0, 60'000));
    // 1500 ms become 1 s and 500,000 microseconds; the second field has to stay below a million.
    return timeval{milliseconds / 1000, (milliseconds % 1000) * 1000};
}

enum class Readiness { ready, timeout, failed };

// select rather than WSAPoll: older WSAPoll does not report a refused connection.
Readiness waitFor(SOCKET socket, bool toWrite, Clock::time_point deadline) {
    for (;;) {
        // select() overwrites the sets with its result, so they are filled afresh for each round.
        fd_set wanted;
        fd_set failed;
        FD_ZERO(&wanted);
        FD_ZERO(&failed);
        FD_SET(socket, &wanted);
        FD_SET(socket, &failed);
        timeval wait = timeLeft(deadline);
        // Winsock ignores the first argument. It reports a failed connect in the exception set,
        // not the write set, so without `failed` a refusal would go unnoticed until the deadline.
        const int ready = ::select(0, toWrite ? nullptr : &wanted, toWrite ? &wanted : nullptr, &failed, &wait);
        if (ready == SOCKET_ERROR) return Readiness::failed;
        if (ready == 0) {
            if (Clock::now() < deadline) continue;  // the wait is capped at a minute per select
            return Readiness::timeout;
        }
        // A failed connect or a broken connection is reported by the call that follows.
        return Readiness::ready;
    }
}

SOCKET asSocket(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

Expected<LoopbackConnection> LoopbackConnection::connect(const LoopbackAddress& address, Clock::time_point deadline) {
    const std::string peer = address.text();
    if (!winsockStarted()) return socketFailure("cannot start Winsock to reach " + peer, ::WSAGetLastError());
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return socketFailure("cannot make a socket for " + peer, ::WSAGetLastError());
    // Owns the socket from here on, so each early return below closes it.
    LoopbackConnection connection(static_cast<Handle>(socket));
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        return socketFailure("cannot make the socket for " + peer + " non-blocking", ::WSAGetLastError());
    }
    // Requests and answers are small and strictly alternate: nothing is worth delaying.
    const BOOL on = TRUE;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on)) != 0) {
        return socketFailure("cannot set TCP_NODELAY for " + peer, ::WSAGetLastError());
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = ::htons(address.port);
    std::memcpy(&target.sin_addr.s_addr, address.host.data(), address.host.size());
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) return connection;
    const int started = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect that is under way.
    if (started != WSAEWOULDBLOCK) return socketFailure("cannot connect to " + peer, started);
    const Readiness ready = waitFor(socket, true, deadline);
    if (ready == Readiness::timeout) return Error{"no connection to " + peer + " in time", WSAETIMEDOUT};
    if (ready == Readiness::failed)
        return socketFailure("cannot wait for a connection to " + peer, ::WSAGetLastError());
    // waitFor() returns ready for success and failure alike; SO_ERROR holds the difference, 0 for
    // connected.
    int failure = 0;
    int size = sizeof(failure);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &size) != 0) {
        failure = ::WSAGetLastError();
    }
    if (failure != 0) return socketFailure("cannot connect to " + peer, failure);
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
    // Swapping in noSocket first makes a repeated close() harmless, as when the destructor follows
    // an explicit call.
    if (socket_ != noSocket) ::closesocket(asSocket(std::exchange(socket_, noSocket)));
}

// One deadline spans all pieces and is checked only when the socket would block. On an error the
// caller does not learn how many bytes went out.
Expected<void> LoopbackConnection::sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    const SOCKET socket = asSocket(socket_);
    while (!bytes.empty()) {
        // Winsock takes the length as an int, so a piece is capped at 1 MiB: 2.5 MiB need at least
        // three sends.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int sent = ::send(socket, reinterpret_cast<const char*>(bytes.data()), chunk, 0);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        const int error = ::WSAGetLastError();
        if (sent == SOCKET_ERROR && error != WSAEWOULDBLOCK) return socketFailure("cannot send", error);
        const Readiness ready = waitFor(socket, true, deadline);
        if (ready == Readiness::timeout) return Error{"the peer took nothing in time", WSAETIMEDOUT};
        if (ready == Readiness::failed) return socketFailure("cannot wait to send", ::WSAGetLastError());
    }
    return {};
}

// Data comes with at least one byte unless the buffer is empty, but not necessarily with a full
// buffer. The first recv() precedes any wait, so bytes already there arrive even past the
// deadline.
Received LoopbackConnection::receive(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    const SOCKET socket = asSocket(socket_);
    for (;;) {
        const int wanted = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 20));
        const int got = ::recv(socket, reinterpret_cast<char*>(buffer.data()), wanted, 0);
        if (got > 0) return {ReceiveStatus::Data, static_cast<std::size_t>(got)};
        if (got == 0) return {buffer.empty() ? ReceiveStatus::Data : ReceiveStatus::Closed, 0};
        // Closed stands for a reset or another socket error as well as for an orderly end.
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return {ReceiveStatus::Closed, 0};
        const Readiness ready = waitFor(socket, false, deadline);
        if (ready == Readiness::timeout) return {ReceiveStatus::Timeout, 0};
        if (ready == Readiness::failed) return {ReceiveStatus::Closed, 0};
    }
}

}  // namespace platform
