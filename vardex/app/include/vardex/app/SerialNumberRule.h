#pragma once
// Whether a typed serial number can belong to a manikin: its product code and
// production date must fit the manikin's variant.
#include <cstdint>
#include <optional>
#include <string>

namespace vardex {

// Ten printable characters read as product (1-3), week (4-5), year (6-7) and sequence
// (8-10), each number taken from the start of its slice. `currentYear` is the local year
// (e.g. 2026); without it no year is accepted.
bool isPossibleSerialNumber(const std::string& text, std::int32_t variantId, std::optional<int> currentYear);

// The local year now; nullopt when the local time cannot be read.
std::optional<int> currentLocalYear();

}  // namespace vardex
