/*
 * Turns a scenario's JSON object into boot loader settings. The key names are checked first, then
 * small readers fill one field each, leaving the default where a key is absent. The readers are
 * chained so that the first failure stops the rest and its reason is the one reported. On failure
 * the partly filled settings are discarded.
 */
#include "bench/dfu/dfu_knobs.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "bench/core/scenario_keys.hpp"

namespace bench {
namespace {

std::optional<uint64_t> numberOf(const nlohmann::json& value) {
    // The unsigned case comes first because is_number_integer is true for it too, and a value
    // above the signed maximum would then read as negative.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // A scenario built in code holds signed integers; a negative one is no number here.
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number < 0) return std::nullopt;
        return static_cast<uint64_t>(number);
    }
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    int base = 10;
    // from_chars does not accept a hex prefix, so it is removed here: "0x1F" and "31" both give
    // 31.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // Parsing must use up the whole text, so "12a" fails, as do a bare "0x" and a value beyond 64
    // bits.
    if (text.empty() || failure != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// The limit must fit the target's type, because the cast below would silently cut a larger value.
// The target changes only on success, and an explicit null counts as malformed.
bool readNumber(const nlohmann::json& object, const char* key, uint64_t limit, auto& target, std::string& error) {
    if (!object.contains(key)) return true;
    const std::optional<uint64_t> number = numberOf(object.at(key));
    if (!number || *number > limit) {
        error = std::string("dfu: \"") + key + "\" must be a number up to " + std::to_string(limit);
        return false;
    }
    target = static_cast<std::remove_reference_t<decltype(target)>>(*number);
    return true;
}

bool readOptionalNumber(const nlohmann::json& object, const char* key, std::optional<uint32_t>& target,
                        std::string& error) {
    // Null means the same as an absent key here, so a scenario can write a fault down and leave it
    // off.
    if (!object.contains(key) || object.at(key).is_null()) return true;
    uint32_t value = 0;
    if (!readNumber(object, key, UINT32_MAX, value, error)) return false;
    target = value;
    return true;
}

bool readFlag(const nlohmann::json& object, const char* key, bool& target, std::string& error) {
    if (!object.contains(key)) return true;
    // No conversion takes place: 1 or "true" is an error.
    if (!object.at(key).is_boolean()) {
        error = std::string("dfu: \"") + key + "\" must be true or false";
        return false;
    }
    target = object.at(key).get<bool>();
    return true;
}

bool readText(const nlohmann::json& object, const char* key, std::string& target, std::string& error) {
    if (!object.contains(key)) return true;
    if (!object.at(key).is_string()) {
        error = std::string("dfu: \"") + key + "\" must be a text";
        return false;
    }
    target = object.at(key).get<std::string>();
    return true;
}

// Misspelt knobs must not pass silently.
bool onlyKnown(const nlohmann::json& object, std::initializer_list<std::string_view> known, std::string_view what,
               std::string& error) {
    const Status checked = onlyKnownKeys(object, known, what);
    // The error text is written only on failure, like in the other readers.
    if (!checked) error = checked.error().message;
    return checked.ok();
}

bool readFaults(const nlohmann::json& object, DfuFaults& faults, std::string& error) {
    // A null is refused here too; only leaving the key out keeps the default faults.
    if (!object.is_object()) {
        error = "dfu: \"faults\" must be an object";
        return false;
    }
    if (!onlyKnown(object,
                   {"eraseFailure", "errorOnBlock", "stallOnBlock", "corruptByteAt", "unplugDuringErase",
                    "unplugDuringDownload", "returnAfterMs", "repeat", "times"},
                   "dfu: faults", error)) {
        return false;
    }
    // The upper limits keep a device away for at most a minute and a fault to a million firings.
    return readFlag(object, "eraseFailure", faults.eraseFailure, error) &&
           readOptionalNumber(object, "errorOnBlock", faults.errorOnBlock, error) &&
           readOptionalNumber(object, "stallOnBlock", faults.stallOnBlock, error) &&
           readOptionalNumber(object, "corruptByteAt", faults.corruptByteAt, error) &&
           readFlag(object, "unplugDuringErase", faults.unplugDuringErase, error) &&
           readFlag(object, "unplugDuringDownload", faults.unplugDuringDownload, error) &&
           readNumber(object, "returnAfterMs", 60000, faults.returnAfterMs, error) &&
           readFlag(object, "repeat", faults.repeat, error) &&
           readNumber(object, "times", 1000000, faults.times, error);
}

}  // namespace

std::optional<DfuKnobs> parseDfuKnobs(const nlohmann::json& object, std::string& error) {
    DfuKnobs knobs;
    // A null object counts as absent and gives the defaults.
    if (object.is_null()) return knobs;
    if (!object.is_object()) {
        error = "dfu: must be an object";
        return std::nullopt;
    }
    if (!onlyKnown(object, {"transferSize", "erasePollMs", "downloadPollMs", "serial", "fallbackVersion", "faults"},
                   "dfu", error)) {
        return std::nullopt;
    }
    // The limit of 4096 fits the 16-bit transfer size.
    const bool read = readNumber(object, "transferSize", 4096, knobs.transferSize, error) &&
                      readNumber(object, "erasePollMs", 10000, knobs.erasePollMs, error) &&
                      readNumber(object, "downloadPollMs", 10000, knobs.downloadPollMs, error) &&
                      readText(object, "serial", knobs.serial, error) &&
                      readText(object, "fallbackVersion", knobs.fallbackVersion, error) &&
                      (!object.contains("faults") || readFaults(object.at("faults"), knobs.faults, error));
    if (!read) return std::nullopt;
    // Zero passes the upper limit, so it needs its own check: block addresses are multiples of
    // this size, and the boot loader refuses data blocks longer than it.
    if (knobs.transferSize == 0) {
        error = "dfu: \"transferSize\" must not be 0";
        return std::nullopt;
    }
    return knobs;
}

}  // namespace bench
