// A numeric IPv4 loopback address and port, as "tcp:127.x.x.x:PORT" names it: where a
// program that has no Unix-domain sockets reaches the virtual USB bus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Expected.h"

namespace platform {

struct LoopbackAddress {
    std::array<std::uint8_t, 4> host{127, 0, 0, 1};
    std::uint16_t port = 0;

    // "127.0.0.1:5000"
    std::string text() const;
    bool operator==(const LoopbackAddress&) const = default;
};

// Only "tcp:" followed by a numeric 127.x.x.x host and a port 1..65535: a name to look up
// or another host would take the bus off this computer.
Expected<LoopbackAddress> parseLoopbackAddress(std::string_view text);

}  // namespace platform
