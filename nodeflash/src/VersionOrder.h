// The order of version texts: byte by byte, the first differing byte decides, and a text
// that is a prefix of the other is the smaller. So "1.10" is older than "1.9".
#pragma once

#include <string_view>

namespace nodeflash {

bool isNewerVersion(std::string_view candidate, std::string_view installed);

}  // namespace nodeflash
