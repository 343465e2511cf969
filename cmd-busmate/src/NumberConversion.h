// Number options with automatic base: "0x"/"0X" hexadecimal, a leading "0" octal, else
// decimal. The whole text must be the number; callers keep the low bits they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

std::optional<uint64_t> parseNumber(std::string_view text);

// True for a well-formed number that does not fit 64 bits: out of range, not "no number".
bool isNumberTooLarge(std::string_view text);
