#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bench {

// The longest message the line carries, header included.
inline constexpr std::size_t kLongestMessage = 128;

// A reply as the firmware sends it: the reply flag with the id, counter 0 (the firmware
// sends no data messages, which alone advance it), then the payload. Nothing when the
// reply would be longer than a message may be. The line adds CRC and framing.
std::optional<std::vector<std::uint8_t>> encodeReply(std::uint8_t id, std::span<const std::uint8_t> payload);

}  // namespace bench
