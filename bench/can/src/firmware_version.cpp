/*
 * Cuts the version text out of a firmware image's header.
 */
#include "bench/can/firmware_version.hpp"

#include <algorithm>

namespace bench {
namespace {

constexpr std::size_t kVersionOffset = 10;

}  // namespace

std::optional<std::string> versionOfFirmwareImage(std::span<const std::uint8_t> image) {
    if (image.size() < kFirmwareHeaderSize) {
        return std::nullopt;
    }
    const auto field = image.subspan(kVersionOffset, kVersionTextSize);
    // Without a zero byte the search ends at the field's end, giving all 24 characters.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

}  // namespace bench
