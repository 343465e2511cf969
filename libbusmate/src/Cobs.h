// Consistent Overhead Byte Stuffing of the proxy's serial messages.
#pragma once

#include <cstdint>
#include <vector>

namespace NV_CAN::cobs {

// Appends the encoding of `in` to `out`. `out` must already hold the leading delimiter,
// and `in` must not be empty; otherwise nothing is appended and the result is false.
bool encode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

// Appends the decoding of `in` (the bytes between two delimiters) to `out`. False when
// `in` is shorter than two bytes or holds a zero code byte (never produced by encode).
bool decode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

}  // namespace NV_CAN::cobs
