/*
 * Copies text byte by byte, replacing control characters with printable escapes so that it stays
 * on one line.
 */
#include "VisibleText.h"

#include <cstdio>

namespace vardex {

std::string visibleText(std::string_view text) {
    std::string visible;
    for (const char c : text) {
        if (c == '\n') {
            visible += "\\n";
        } else if (c == '\r') {
            visible += "\\r";
        } else if (c == '\t') {
            visible += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            // Control bytes without a short form become two hex digits, so 0x07 gives "\x07";
            // bytes from 0x80 up pass unchanged, which keeps UTF-8 whole.
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned char>(c));
            visible += escaped;
        } else {
            visible += c;
        }
    }
    return visible;
}

}  // namespace vardex
