#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bench {

// A firmware image starts with a 38-byte header; its version text is the 24 bytes at
// offset 10, up to the first zero byte. Nothing when the image is shorter than the header.
std::optional<std::string> versionOfFirmwareImage(std::span<const std::uint8_t> image);

inline constexpr std::size_t kFirmwareHeaderSize = 38;
inline constexpr std::size_t kVersionTextSize = 24;

}  // namespace bench
