#include "Latin1.h"

namespace nodeflash {

// The cast to unsigned matters where char is signed: 0xE9 would otherwise be negative and pass as
// ASCII. It becomes 0xC3 0xA9.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char character : bytes) {
        const auto code = static_cast<unsigned char>(character);
        if (code < 0x80) {
            text += character;
        } else {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

}  // namespace nodeflash
