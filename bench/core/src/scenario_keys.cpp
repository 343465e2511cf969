/*
 * Rejects a JSON object with a key outside the given list, so that a misspelt setting is reported
 * by name and not silently ignored. A value that is not an object passes, which leaves its type
 * for the caller to check.
 */
#include "bench/core/scenario_keys.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

Status onlyKnownKeys(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                     std::string_view what) {
    if (!object.is_object()) {
        return success();
    }
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            return fail(std::string(what) + ": unknown key \"" + key + "\"");
        }
    }
    return success();
}

}  // namespace bench
