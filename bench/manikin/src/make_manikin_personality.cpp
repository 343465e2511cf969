/*
 * Builds the personality of a slot from the "manikin" object in its scenario entry. Without that
 * key a null value is parsed instead, which gives the default knobs; a parse error comes back
 * prefixed with the slot's index.
 */
#include <nlohmann/json.hpp>

#include "bench/core/manikin_slot.hpp"
#include "bench/manikin/manikin_personality.hpp"

namespace bench {

Result<std::unique_ptr<Personality>> makeManikinPersonality(ManikinSlot& slot) {
    static const nlohmann::json kNoKnobs;
    const nlohmann::json& knobs = slot.entry.contains("manikin") ? slot.entry.at("manikin") : kNoKnobs;
    auto parsed = parseManikinKnobs(knobs, slot.index);
    if (!parsed) {
        return Error{"manikin " + std::to_string(slot.index) + ": " + parsed.error().message};
    }
    return std::unique_ptr<Personality>(std::make_unique<ManikinPersonality>(slot, std::move(*parsed)));
}

}  // namespace bench
