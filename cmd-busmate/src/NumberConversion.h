// Number options with automatic base: "0x"/"0X" hexadecimal, a leading "0" octal, else
// decimal. The whole text must be the number; callers keep the low bits they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

std::optional<uint64_t> parseNumber(std::string_view text);
