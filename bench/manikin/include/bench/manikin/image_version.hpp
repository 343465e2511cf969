#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bench/manikin/manikin_knobs.hpp"

namespace bench {

// The version a main-board image carries: the text "VERSION=" followed by a.b.c.d.
// Nothing when the image names no valid version.
std::optional<FirmwareVersion> versionOfImage(std::span<const std::uint8_t> image);

}  // namespace bench
