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

// What the serial-number entry holds once its text changed from `before` to `text`: empty
// when it became longer than ten characters (a long paste too, whatever it holds); else
// `before` again when it holds anything but digits (a paste refused whole); else `text`.
std::string serialEntryText(const std::string& before, const std::string& text);

// The local year now; nullopt when the local time cannot be read.
std::optional<int> currentLocalYear();

}  // namespace vardex
