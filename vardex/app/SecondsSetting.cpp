/*
 * Reads a time limit in seconds from an environment variable and falls back to the caller's value
 * when there is none to use.
 */
#include "SecondsSetting.h"

#include <charconv>
#include <cstdlib>
#include <ostream>
#include <string_view>

namespace vardex {

std::chrono::seconds secondsSetting(const char* name, std::chrono::seconds fallback, std::ostream& errors) {
    constexpr long kLongestSeconds = 86400;
    const char* text = std::getenv(name);
    // Unset and empty both mean "no setting" and give the fallback without a message.
    if (text == nullptr || *text == '\0') return fallback;
    const std::string_view value(text);
    long seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The whole text must be the number: "60s" and "1.5" stop early, " 60" and "+60" do not parse,
    // and a number too large for long is an error. Of those that parse, 0 and 86401 are out of
    // range.
    if (error != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > kLongestSeconds) {
        errors << "vardex: " << name << "=" << value << " is not a number of seconds from 1 to " << kLongestSeconds
               << "; using " << fallback.count() << " s\n";
        return fallback;
    }
    return std::chrono::seconds(seconds);
}

}  // namespace vardex
