#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bench/core/result.hpp"

namespace bench {

// One message on a line: CRC appended low byte first, COBS, a zero byte before and after.
std::vector<std::uint8_t> encodeLineFrame(std::span<const std::uint8_t> message);

// The inverse for the bytes between two delimiters: the message without its CRC.
Result<std::vector<std::uint8_t>> decodeLineFrame(std::span<const std::uint8_t> run);

}  // namespace bench
