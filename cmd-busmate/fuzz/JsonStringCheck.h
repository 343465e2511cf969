// Oracles of the document fuzz target, written apart from the printer they check.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace json_check {

// Length of the well-formed UTF-8 sequence at `at` (1 for ASCII), or 0.
inline size_t utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(at + i) & 0x3Fu);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

// What a JSON parser must read back from the printed node text: the text itself where it
// is UTF-8, each other byte as the Latin-1 character it would be.
inline std::string expectedReading(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text, at);
        if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        const auto byte = static_cast<uint8_t>(text[at++]);
        out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
    return out;
}

// True when every quoted string of `document` is a well-formed JSON string: no raw control
// byte, only known escapes, UTF-8 throughout, and closed. The documents themselves need not
// be strict JSON (a trailing comma, objects side by side), but no string may spill.
inline bool stringsAreWellFormed(std::string_view document) {
    bool inside = false;
    for (size_t at = 0; at < document.size();) {
        const auto byte = static_cast<uint8_t>(document[at]);
        if (!inside) {
            inside = byte == '"';
            ++at;
            continue;
        }
        if (byte == '"') {
            inside = false;
            ++at;
        } else if (byte < 0x20) {
            return false;
        } else if (byte == '\\') {
            if (at + 1 >= document.size()) return false;
            const char escaped = document[at + 1];
            if (escaped == 'u') {
                if (at + 6 > document.size()) return false;
                for (size_t i = at + 2; i < at + 6; ++i) {
                    if (!std::isxdigit(static_cast<unsigned char>(document[i]))) return false;
                }
                at += 6;
            } else if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
                at += 2;
            } else {
                return false;
            }
        } else {
            const size_t length = utf8Length(document, at);
            if (length == 0) return false;
            at += length;
        }
    }
    return !inside;
}

}  // namespace json_check
