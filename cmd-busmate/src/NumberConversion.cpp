#include "NumberConversion.h"

#include <cerrno>
#include <cstdlib>
#include <string>

std::optional<uint64_t> parseNumber(std::string_view text) {
    // strtoull would skip blanks and accept a sign (wrapping "-1" to the largest value);
    // neither is a number an operator means.
    if (text.empty() || !(text.front() >= '0' && text.front() <= '9')) return std::nullopt;
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    if (errno != 0 || end != copy.c_str() + copy.size()) return std::nullopt;
    return static_cast<uint64_t>(value);
}

bool isNumberTooLarge(std::string_view text) {
    if (text.empty() || !(text.front() >= '0' && text.front() <= '9')) return false;
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    (void)std::strtoull(copy.c_str(), &end, 0);
    return errno == ERANGE && end == copy.c_str() + copy.size();
}
