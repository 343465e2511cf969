// A connected TCP stream to a loopback address. Every call ends by its deadline; the
// connection closes when the object goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/ByteStream.h"
#include "platform/Expected.h"
#include "platform/LoopbackAddress.h"

namespace platform {

enum class ReceiveStatus {
    Data,     // at least one byte arrived
    Timeout,  // nothing arrived before the deadline
    Closed,   // the peer closed the connection or it broke
};

struct Received {
    ReceiveStatus status = ReceiveStatus::Timeout;
    std::size_t count = 0;
};

class LoopbackConnection {
public:
    // Refused, unreachable or still unanswered at the deadline: an error.
    static Expected<LoopbackConnection> connect(const LoopbackAddress& address, Clock::time_point deadline);

    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection();

    // Every byte, or an error: the deadline passed or the connection broke.
    Expected<void> sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline);
    // What has arrived, up to the buffer's size, waiting for it at most until the deadline.
    Received receive(std::span<std::uint8_t> buffer, Clock::time_point deadline);

private:
    using Handle = std::uintptr_t;  // a descriptor or a SOCKET
    static constexpr Handle noSocket = ~Handle{0};

    explicit LoopbackConnection(Handle socket) : socket_(socket) {}
    // The end of a connect that is under way: made by the deadline, or the error.
    static Expected<LoopbackConnection> awaitConnection(LoopbackConnection connection, const std::string& peer,
                                                        Clock::time_point deadline);
    void close();

    Handle socket_ = noSocket;
};

}  // namespace platform
