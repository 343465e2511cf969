/*
 * Makes arbitrary bytes fit inside a JSON string. The loop in jsonStringContent walks the text: a
 * byte of 0x80 or above is first tried as the start of a UTF-8 sequence, which is copied whole if
 * well formed. Everything else goes byte by byte through the escaping helpers.
 */
#include "JsonText.h"

#include <cstdint>

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence of two or more bytes at `at`, or 0.
size_t multiByteLength(std::string_view text, size_t at) {
    const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    // The caller must pass a position inside the text, since this byte is read without a check.
    const uint8_t lead = byteAt(at);
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // 0x80 to 0xBF cannot start a sequence, and 0xC0 and 0xC1 could only start overlong forms, so
    // these leads end in the 0 below. For E2 82 AC the length is 3, 82 lies within 80 to BF, AC is
    // a continuation, and 3 is returned.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the second byte is read: a sequence cut off by the end of the text counts
    // as malformed.
    if (at + length > text.size()) {
        return 0;
    }
    // Only the second byte has a range that depends on the lead; later ones need just the
    // continuation bits.
    const uint8_t second = byteAt(at + 1);
    if (second < low || second > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!isContinuation(byteAt(at + i))) {
            return 0;
        }
    }
    return length;
}

void appendUnicodeEscape(std::string& out, uint8_t byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u00";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

void appendAsciiOrEscape(std::string& out, uint8_t byte) {
    switch (byte) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (byte < 0x20 || byte >= 0x80) {
        appendUnicodeEscape(out, byte);
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

}  // namespace

std::string jsonStringContent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<uint8_t>(text[at]);
        const size_t length = byte >= 0x80 ? multiByteLength(text, at) : 0;
        if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            appendAsciiOrEscape(out, byte);
            ++at;
        }
    }
    return out;
}
