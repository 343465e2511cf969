#include "vardex/app/SerialNumberRule.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/Environment.h"

namespace vardex {
namespace {

constexpr std::ptrdiff_t kSerialEntryLength = 10;

// Reads a number from the start of a slice as the C library does: leading blanks
// skipped, an optional sign, digits up to the first other character; no digits is 0.
int leadingNumber(const std::string& slice) {
    std::size_t i = 0;
    while (i < slice.size() && std::isspace(static_cast<unsigned char>(slice[i]))) ++i;
    bool negative = false;
    if (i < slice.size() && (slice[i] == '+' || slice[i] == '-')) negative = slice[i++] == '-';
    int value = 0;
    while (i < slice.size() && std::isdigit(static_cast<unsigned char>(slice[i])))
        value = value * 10 + (slice[i++] - '0');
    return negative ? -value : value;
}

struct ProductDate {
    std::int32_t variant;
    int product;
    int sinceWeek;  // 0: the whole year
    int sinceYear;
};

// From (week >= sinceWeek and year >= sinceYear) or year > sinceYear.
constexpr std::array<ProductDate, 11> kProducts{{
    {38, 161, 47, 19},
    {38, 162, 47, 19},
    {38, 163, 43, 20},
    {39, 171, 22, 18},
    {39, 172, 21, 18},
    {39, 174, 21, 18},
    {39, 173, 24, 18},
    {39, 177, 50, 18},
    {39, 178, 50, 18},
    {43, 181, 21, 18},
    {43, 182, 0, 21},
}};

bool fitsVariant(std::int32_t variant, int product, int week, int year) {
    for (const ProductDate& entry : kProducts) {
        if (entry.variant != variant || entry.product != product) continue;
        return (week >= entry.sinceWeek && year >= entry.sinceYear) || year > entry.sinceYear;
    }
    return false;
}

}  // namespace

bool isPossibleSerialNumber(const std::string& text, std::int32_t variantId, std::optional<int> currentYear) {
    if (text.size() != 10) return false;
    for (char c : text) {
        if (!std::isprint(static_cast<unsigned char>(c))) return false;
    }
    const int product = leadingNumber(text.substr(0, 3));
    const int week = leadingNumber(text.substr(3, 2));
    const int year = leadingNumber(text.substr(5, 2));
    const int sequence = leadingNumber(text.substr(7, 3));
    if (!fitsVariant(variantId, product, week, year)) return false;
    if (week < 1 || week > 53 || sequence < 1) return false;
    return currentYear && year <= *currentYear - 2000;
}

std::optional<int> currentLocalYear() {
    const std::optional<std::tm> now = platform::localTimeNow();
    if (!now) return std::nullopt;
    return now->tm_year + 1900;
}

std::string serialEntryText(const std::string& before, const std::string& text) {
    // Characters, not bytes: a UTF-8 continuation byte starts none.
    const auto characters =
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (characters > kSerialEntryLength) return {};
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? text : before;
}

}  // namespace vardex
