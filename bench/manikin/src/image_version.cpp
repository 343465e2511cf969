/*
 * Finds the first marker in the image, collects the printable characters after it and lets
 * parseFirmwareVersion judge them.
 */
#include "bench/manikin/image_version.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace bench {

std::optional<FirmwareVersion> versionOfImage(std::span<const std::uint8_t> image) {
    constexpr std::string_view kMarker = "VERSION=";
    constexpr std::size_t kLongest = 31;
    auto found = std::search(image.begin(), image.end(), kMarker.begin(), kMarker.end());
    if (found == image.end()) {
        return std::nullopt;
    }
    std::string text;
    for (auto at = found + static_cast<std::ptrdiff_t>(kMarker.size()); at != image.end() && text.size() < kLongest;
         ++at) {
        if (*at < 0x20 || *at > 0x7E) {
            break;
        }
        text.push_back(static_cast<char>(*at));
    }
    return parseFirmwareVersion(text);
}

}  // namespace bench
