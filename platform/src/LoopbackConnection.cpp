#include "platform/LoopbackConnection.h"

#include <algorithm>
#include <utility>

#include "LoopbackSocket.h"

namespace platform {

using namespace loopback_socket;

namespace {

// Waits until the socket is ready in `direction` or the deadline passes; each wait is
// capped at a minute, the milliseconds rounded up so that a wait never ends early.
Readiness waitFor(Handle socket, Direction direction, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const Readiness ready =
            waitOnce(socket, direction, static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000)));
        if (ready != Readiness::timeout || Clock::now() >= deadline) return ready;
    }
}

}  // namespace

Expected<LoopbackConnection> LoopbackConnection::awaitConnection(LoopbackConnection connection, const std::string& peer,
                                                                 Clock::time_point deadline) {
    const Readiness ready = waitFor(connection.socket_, Direction::toWrite, deadline);
    if (ready == Readiness::timeout) return Error{"no connection to " + peer + " in time", timedOutError()};
    if (ready == Readiness::failed) return failure("cannot wait for a connection to " + peer, lastError());
    const int refused = connectionFailure(connection.socket_);
    if (refused != 0) return failure("cannot connect to " + peer, refused);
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
    if (socket_ != noSocket) closeSocket(std::exchange(socket_, noSocket));
}

Expected<void> LoopbackConnection::sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const Transfer sent = sendSome(socket_, bytes);
        if (sent.moved && sent.count > 0) {
            bytes = bytes.subspan(sent.count);
            continue;
        }
        if (!sent.moved && !sent.wouldBlock) return failure("cannot send", sent.error);
        const Readiness ready = waitFor(socket_, Direction::toWrite, deadline);
        if (ready == Readiness::timeout) return Error{"the peer took nothing in time", timedOutError()};
        if (ready == Readiness::failed) return failure("cannot wait to send", lastError());
    }
    return {};
}

Received LoopbackConnection::receive(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
    for (;;) {
        const Transfer got = receiveSome(socket_, buffer);
        if (got.moved && got.count > 0) return {ReceiveStatus::Data, got.count};
        if (got.moved) return {buffer.empty() ? ReceiveStatus::Data : ReceiveStatus::Closed, 0};
        if (!got.wouldBlock) return {ReceiveStatus::Closed, 0};
        const Readiness ready = waitFor(socket_, Direction::toRead, deadline);
        if (ready == Readiness::timeout) return {ReceiveStatus::Timeout, 0};
        if (ready == Readiness::failed) return {ReceiveStatus::Closed, 0};
    }
}

}  // namespace platform
