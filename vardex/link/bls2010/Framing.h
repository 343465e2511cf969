#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bls_2010 {

// The largest serialised message (header and body) that may be sent.
inline constexpr std::size_t kMaxMessageSize = 128;

// Appends the wire frame of a message: zero, COBS(message + CRC low, CRC high), zero.
// False (nothing appended) when the message is empty or longer than kMaxMessageSize.
bool encodeFrame(std::span<const std::uint8_t> message, std::vector<std::uint8_t>& frame);

}  // namespace bls_2010
