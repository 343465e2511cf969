// The system calls under LoopbackConnection, one set per system (LoopbackConnection_posix.cpp,
// LoopbackConnection_win.cpp); the logic over them is LoopbackConnection.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/ByteStream.h"
#include "platform/Expected.h"

namespace platform::loopback_socket {

using Handle = std::uintptr_t;  // a descriptor or a SOCKET

enum class Readiness { ready, timeout, failed };
enum class Direction { toRead, toWrite };

// One send or receive: `count` bytes moved (0 from a receive: the peer closed), or none with
// `wouldBlock` set when the call must wait, or with the system's `error` when it failed.
struct Transfer {
    std::size_t count = 0;
    bool moved = false;
    bool wouldBlock = false;
    int error = 0;
};

Transfer sendSome(Handle socket, std::span<const std::uint8_t> bytes);
Transfer receiveSome(Handle socket, std::span<std::uint8_t> buffer);
// One wait of at most `milliseconds` until the socket is ready in `direction`: ready (a
// hang-up or an error then comes from the call that follows), timeout (nothing yet, or the
// wait was interrupted) or failed.
Readiness waitOnce(Handle socket, Direction direction, int milliseconds);
// The failure of a connection that was under way, 0 when it is made.
int connectionFailure(Handle socket);
void closeSocket(Handle socket);

// The last error of the calling thread, the system's code for a time-out, and a failure put
// in the system's words.
int lastError();
int timedOutError();
Error failure(const std::string& what, int error);

}  // namespace platform::loopback_socket
