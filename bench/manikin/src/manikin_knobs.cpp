/*
 * Turns a scenario's "manikin" object into ManikinKnobs, and version texts into numbers.
 * parseManikinKnobs starts from the defaults, rejects unknown keys, then lets the helpers
 * overwrite what the object names; on an error the half-filled knobs are dropped and only the
 * error is returned. Model and variant must be read before the CAN proxy flag, whose default
 * depends on them. parseFirmwareVersion also judges the versions found in firmware images, so both
 * sources accept the same format.
 */
#include "bench/manikin/manikin_knobs.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/core/scenario_keys.hpp"
#include "bench/core/scenario_number.hpp"

namespace bench {
namespace {

constexpr std::size_t kSerialLength = 10;

// These pairs pass CAN proxy messages on unless the scenario says otherwise. The default model 18
// with variant 43 is one of them; 18 with 38 is not.
bool isCurrentGeneration(int model, int variant) {
    return (model == 16 && variant == 39) || (model == 17 && variant == 38) || (model == 18 && variant == 43);
}

std::string defaultSerial(int index) {
    char text[16];
    // Index 0 gives "SN00000001", which fills the 10 characters a serial number may have.
    std::snprintf(text, sizeof text, "SN%08d", index + 1);
    return text;
}

Result<int> boundedNumber(const nlohmann::json& value, std::uint64_t max, std::string_view name) {
    auto number = parseScenarioNumber(value, max, name);
    if (!number) {
        return number.error();
    }
    // The cast loses nothing as long as max fits an int; the callers pass 255.
    return static_cast<int>(*number);
}

// A lifetime count: a number, or null for a manikin that never answers it.
Result<std::optional<std::uint32_t>> count(const nlohmann::json& manikin, const char* name,
                                           std::optional<std::uint32_t> fallback) {
    if (!manikin.contains(name)) {
        return fallback;
    }
    const nlohmann::json& value = manikin.at(name);
    if (value.is_null()) {
        // An explicit null clears the count, while an absent key keeps the fallback. Merging the
        // two cases would leave no way to make a single count unanswered.
        return std::optional<std::uint32_t>{};
    }
    auto number = parseScenarioNumber(value, std::numeric_limits<std::uint32_t>::max(), name);
    if (!number) {
        return number.error();
    }
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*number)};
}

Result<bool> flag(const nlohmann::json& manikin, const char* name, bool fallback) {
    if (!manikin.contains(name)) {
        return fallback;
    }
    if (!manikin.at(name).is_boolean()) {
        return fail(std::string("manikin: \"") + name + "\" must be true or false");
    }
    return manikin.at(name).get<bool>();
}

Status readDelays(const nlohmann::json& manikin, ManikinKnobs& knobs) {
    if (manikin.contains("answerDelayMs")) {
        // The limit of 600,000 ms is ten minutes.
        auto delay = parseScenarioNumber(manikin.at("answerDelayMs"), 600'000, "answerDelayMs");
        if (!delay) {
            return delay.error();
        }
        knobs.answerDelay = ManikinKnobs::Milliseconds(*delay);
    }
    if (!manikin.contains("answerDelays")) {
        return success();
    }
    const nlohmann::json& delays = manikin.at("answerDelays");
    if (!delays.is_object()) {
        return fail("manikin: \"answerDelays\" must map command ids to milliseconds");
    }
    for (const auto& [id, delay] : delays.items()) {
        // JSON object keys are texts, so the id needs a text parser and its own check against 127,
        // the largest value 7 id bits can hold. An entry "9": 250 makes the answer to command 9
        // come 250 ms late.
        auto command = parseNumberText(id);
        auto milliseconds = parseScenarioNumber(delay, 600'000, "answerDelays");
        if (!command || *command > 127 || !milliseconds) {
            return fail("manikin: bad \"answerDelays\" entry \"" + id + "\"");
        }
        knobs.answerDelays[static_cast<int>(*command)] = ManikinKnobs::Milliseconds(*milliseconds);
    }
    return success();
}

Status readUnanswered(const nlohmann::json& manikin, ManikinKnobs& knobs) {
    if (!manikin.contains("unanswered")) {
        return success();
    }
    const nlohmann::json& list = manikin.at("unanswered");
    if (!list.is_array()) {
        return fail("manikin: \"unanswered\" must be a list of command ids");
    }
    for (const nlohmann::json& id : list) {
        auto command = parseScenarioNumber(id, 127, "unanswered");
        if (!command) {
            return command.error();
        }
        knobs.unanswered.insert(static_cast<int>(*command));
    }
    return success();
}

Status readIdentity(const nlohmann::json& manikin, ManikinKnobs& knobs) {
    if (manikin.contains("model")) {
        auto model = boundedNumber(manikin.at("model"), 255, "model");
        if (!model) {
            return model.error();
        }
        knobs.model = *model;
    }
    if (manikin.contains("variant")) {
        auto variant = boundedNumber(manikin.at("variant"), 255, "variant");
        if (!variant) {
            return variant.error();
        }
        knobs.variant = *variant;
    }
    if (manikin.contains("version")) {
        const nlohmann::json& text = manikin.at("version");
        // A value that is not a text becomes nullopt here and so shares the error of a text that
        // does not parse.
        auto version = text.is_string() ? parseFirmwareVersion(text.get<std::string>()) : std::nullopt;
        if (!version) {
            return fail("manikin: \"version\" must be a text a.b.c.d");
        }
        knobs.version = *version;
    }
    if (manikin.contains("serial")) {
        const nlohmann::json& serial = manikin.at("serial");
        // The type check comes first because get<std::string> throws on other types.
        if (!serial.is_string() || serial.get<std::string>().size() > kSerialLength) {
            return fail("manikin: \"serial\" must be a text of at most 10 characters");
        }
        knobs.serial = serial.get<std::string>();
    }
    return success();
}

}  // namespace

std::string FirmwareVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
           std::to_string(build);
}

// Reads numbers and dots in turn and requires the text to end with the fourth number. "3.1.0.1234"
// gives 3, 1, 0 and build 1234; "3.1.0" fails for want of a third dot, and "3.1.0.1234b" fails at
// the end check. std::from_chars skips no spaces and takes no plus sign, so texts with those fail
// as well.
std::optional<FirmwareVersion> parseFirmwareVersion(const std::string& text) {
    std::vector<long long> numbers;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (numbers.size() < 4) {
        long long number = 0;
        auto [next, error] = std::from_chars(at, end, number);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        numbers.push_back(number);
        at = next;
        if (numbers.size() < 4) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
    }
    if (at != end) {
        return std::nullopt;
    }
    // The range checks must precede the narrowing casts, which would turn 256 into 0. Only the
    // build number may be negative.
    for (int i = 0; i < 3; ++i) {
        if (numbers[static_cast<std::size_t>(i)] < 0 || numbers[static_cast<std::size_t>(i)] > 255) {
            return std::nullopt;
        }
    }
    if (numbers[3] < std::numeric_limits<std::int32_t>::min() ||
        numbers[3] > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return FirmwareVersion{static_cast<std::uint8_t>(numbers[0]), static_cast<std::uint8_t>(numbers[1]),
                           static_cast<std::uint8_t>(numbers[2]), static_cast<std::int32_t>(numbers[3])};
}

// An entry for the id replaces the general delay rather than adding to it, so an entry of 0
// answers that command at once.
ManikinKnobs::Milliseconds ManikinKnobs::delayFor(int commandId) const {
    auto specific = answerDelays.find(commandId);
    return specific != answerDelays.end() ? specific->second : answerDelay;
}

Result<ManikinKnobs> parseManikinKnobs(const nlohmann::json& manikin, int index) {
    ManikinKnobs knobs;
    knobs.serial = defaultSerial(index);
    if (manikin.is_null()) {
        return knobs;
    }
    if (!manikin.is_object()) {
        return fail("manikin: must be an object");
    }
    // A misspelt key is an error instead of a silently kept default, so a new knob must be added
    // to this list too.
    if (auto known = onlyKnownKeys(
            manikin,
            {"model", "variant", "version", "serial", "compressions", "ventilations", "silent", "unanswered",
             "answerDelayMs", "answerDelays", "confirmSerialStore", "canProxy", "restartMs"},
            "manikin");
        !known) {
        return known.error();
    }
    // The braced list runs all three readers, left to right, before the loop looks at any result.
    // With several faults, the error of the earliest reader is returned.
    for (Status step : {readIdentity(manikin, knobs), readDelays(manikin, knobs), readUnanswered(manikin, knobs)}) {
        if (!step) {
            return step.error();
        }
    }
    auto compressions = count(manikin, "compressions", knobs.compressions);
    auto ventilations = count(manikin, "ventilations", knobs.ventilations);
    auto silent = flag(manikin, "silent", false);
    auto confirm = flag(manikin, "confirmSerialStore", true);
    // Uses model and variant as readIdentity left them: model 17 with variant 43 and no "canProxy"
    // key gives false.
    auto canProxy = flag(manikin, "canProxy", isCurrentGeneration(knobs.model, knobs.variant));
    if (!compressions) return compressions.error();
    if (!ventilations) return ventilations.error();
    if (!silent) return silent.error();
    if (!confirm) return confirm.error();
    if (!canProxy) return canProxy.error();
    knobs.compressions = *compressions;
    knobs.ventilations = *ventilations;
    knobs.silent = *silent;
    knobs.confirmSerialStore = *confirm;
    knobs.canProxy = *canProxy;
    if (manikin.contains("restartMs")) {
        auto restart = parseScenarioNumber(manikin.at("restartMs"), 60'000, "restartMs");
        if (!restart) {
            return restart.error();
        }
        knobs.restartTime = ManikinKnobs::Milliseconds(*restart);
    }
    return knobs;
}

}  // namespace bench
