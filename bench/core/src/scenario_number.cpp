/*
 * Turns a scenario value, either a JSON number or a text in decimal or 0x hex, into an unsigned
 * 64-bit number. The overload with a limit runs the plain one first and puts the name of the value
 * before its error message.
 */
#include "bench/core/scenario_number.hpp"

#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

Result<std::uint64_t> parseNumberText(std::string_view text) {
    int base = 10;
    // "0x1F" gives 31. A bare "0x" is too short for the prefix, stays in base 10 and is refused
    // because parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return fail("not a number");
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error == std::errc::result_out_of_range) {
        return fail("number out of range");
    }
    // The digits must reach the end of the text, so "12ab" is not read as 12.
    if (error != std::errc() || stop != end) {
        return fail("not a number");
    }
    return value;
}

Result<std::uint64_t> parseScenarioNumber(const nlohmann::json& value) {
    // This comes before the signed case because values above the signed 64-bit range fit only
    // here.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0) {
            return fail("negative number");
        }
        return static_cast<std::uint64_t>(number);
    }
    if (value.is_string()) {
        return parseNumberText(value.get_ref<const std::string&>());
    }
    return fail("expected a number or a number text");
}

Result<std::uint64_t> parseScenarioNumber(const nlohmann::json& value, std::uint64_t max, std::string_view name) {
    auto number = parseScenarioNumber(value);
    if (!number) {
        return fail(std::string(name) + ": " + number.error().message);
    }
    // The limit itself is still allowed.
    if (*number > max) {
        return fail(std::string(name) + ": " + std::to_string(*number) + " is above " + std::to_string(max));
    }
    return number;
}

}  // namespace bench
