#pragma once

#include <initializer_list>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "bench/core/result.hpp"

namespace bench {

// Misspelt knobs must not pass silently: fails with "<what>: unknown key "<key>"" for the
// first key of the object that is not among `known`.
Status onlyKnownKeys(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                     std::string_view what);

}  // namespace bench
