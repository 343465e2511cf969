// Texts whose bytes are characters of the same code (0 to 255), turned into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace nodeflash {

// Each byte becomes the character with that code: bytes below 128 stay as they are, the
// others become their two-byte UTF-8 sequence.
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace nodeflash
