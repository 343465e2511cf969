#pragma once

#include <string_view>

namespace vardex {

// True when a lower-cased device instance path names a manikin's USB serial port:
// it contains a known vendor text and one of that vendor's product texts (tested as
// independent substrings).
bool matchesManikinUsbIds(std::string_view lowerCaseInstancePath);

}  // namespace vardex
