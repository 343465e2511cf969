#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bench {

// Consistent Overhead Byte Stuffing. The encoding always ends with a code byte, also
// after a full block of 254 non-zero bytes, so every peer of the line decodes it.
std::vector<std::uint8_t> cobsEncode(std::span<const std::uint8_t> plain);

// Strict decoding: a zero byte or a block running past the end makes it fail.
std::optional<std::vector<std::uint8_t>> cobsDecode(std::span<const std::uint8_t> encoded);

}  // namespace bench
