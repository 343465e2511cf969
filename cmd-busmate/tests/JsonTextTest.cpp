// Node texts as the inside of a JSON string: whatever the bytes, a JSON parser reads the
// text back (bytes that are not UTF-8 as the Latin-1 characters they would be).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "JsonText.h"

namespace {

std::string quoted(const std::string& inside) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "literal" + string.
    std::string text(1, '"');
    text.append(inside).append(1, '"');
    return text;
}

TEST(JsonText, EveryByteComesBackThroughAParser) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        const auto parsed = nlohmann::json::parse(quoted(jsonStringContent(text)));
        const std::string expected =
            byte < 0x80 ? text
                        : std::string{static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
        EXPECT_EQ(parsed.get<std::string>(), expected) << byte;
    }
}

TEST(JsonText, WellFormedUtf8IsKeptAndMalformedIsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.2.3", "1.2.3"},
        {"\xC2\xB5", "\xC2\xB5"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},              // U+10FFFF, the last code point
        {"\xC0\xAF", "\\u00c0\\u00af"},                        // overlong
        {"\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},             // a surrogate
        {"\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // above U+10FFFF
        {"\xE2\x82", "\\u00e2\\u0082"},                        // cut short
    };
    for (const auto& [text, printed] : cases) {
        EXPECT_EQ(jsonStringContent(text), printed);
        EXPECT_TRUE(nlohmann::json::accept(quoted(printed))) << printed;
    }
}

}  // namespace
