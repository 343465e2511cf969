#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bench/core/result.hpp"

namespace bench {

// A scenario number: a non-negative JSON integer, or a text "0x.." (hex) or "42" (decimal).
Result<std::uint64_t> parseScenarioNumber(const nlohmann::json& value);

// The same, bounded to max; the name goes into the error text.
Result<std::uint64_t> parseScenarioNumber(const nlohmann::json& value, std::uint64_t max, std::string_view name);

// Decimal or "0x.." hex text without sign, blanks or trailing characters.
Result<std::uint64_t> parseNumberText(std::string_view text);

}  // namespace bench
