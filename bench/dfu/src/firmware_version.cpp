/*
 * Searches the image for the first marker and collects the text behind it, giving nothing when the
 * marker is missing or no printable character follows.
 */
#include "firmware_version.h"

#include <algorithm>
#include <string_view>

namespace bench {

std::optional<std::string> findFirmwareVersion(std::span<const uint8_t> flash) {
    constexpr std::string_view marker = "VERSION=";
    constexpr size_t longest = 31;
    const auto found = std::search(flash.begin(), flash.end(), marker.begin(), marker.end());
    if (found == flash.end()) return std::nullopt;
    std::string version;
    for (auto at = found + static_cast<std::ptrdiff_t>(marker.size()); at != flash.end() && version.size() < longest;
         ++at) {
        // Erased flash reads 0xFF, which also ends a version written at the end of the image.
        if (*at < 0x20 || *at > 0x7E) break;
        version += static_cast<char>(*at);
    }
    if (version.empty()) return std::nullopt;
    return version;
}

}  // namespace bench
