#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace bls_2010 {

// Consistent Overhead Byte Stuffing, standard form. The encoding always ends with a code
// byte, also after a final run of 254 non-zero bytes.
void cobsEncode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

// Replaces `out` with the decoded bytes; false when the input is not a valid encoding
// (a zero byte, a code that runs past the end, or fewer than two bytes).
bool cobsDecode(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

}  // namespace bls_2010
