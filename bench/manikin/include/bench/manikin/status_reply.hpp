#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace bench {

// The status byte of the reply to a message the firmware refuses.
enum class RefusalStatus : std::uint8_t {
    Unsupported = 0,
    Malformed = 2,
};

// Status reply 34 to a refused message: the status, the byte 4, the number of bytes quoted
// and as many bytes of the refused message (header included) as still fit in one message.
std::vector<std::uint8_t> encodeStatusReply(RefusalStatus status, std::span<const std::uint8_t> refused);

}  // namespace bench
