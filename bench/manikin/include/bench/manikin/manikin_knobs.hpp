#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "bench/core/result.hpp"

namespace bench {

// The four numbers of a main-board firmware version: major.minor.patch.build.
struct FirmwareVersion {
    std::uint8_t major = 3;
    std::uint8_t minor = 1;
    std::uint8_t patch = 0;
    std::int32_t build = 1234;

    std::string text() const;
    bool operator==(const FirmwareVersion&) const = default;
};

// "a.b.c.d" with a, b, c in 0..255 and d a signed 32-bit number.
std::optional<FirmwareVersion> parseFirmwareVersion(const std::string& text);

// What the simulated manikin's firmware reports and how it behaves on the line.
struct ManikinKnobs {
    using Milliseconds = std::chrono::milliseconds;

    int model = 18;    // device type in the device-information reply
    int variant = 43;  // hardware variant code
    FirmwareVersion version;
    std::string serial;                                // up to 10 characters
    std::optional<std::uint32_t> compressions = 1000;  // nothing: never answered
    std::optional<std::uint32_t> ventilations = 500;
    bool silent = false;                       // answers nothing at all
    std::set<int> unanswered;                  // command ids that get no answer
    Milliseconds answerDelay{0};               // every answer comes this late ...
    std::map<int, Milliseconds> answerDelays;  // ... or this late for a command id
    bool confirmSerialStore = true;            // answers a stored serial number
    bool canProxy = true;                      // passes CAN proxy messages on
    Milliseconds restartTime{300};             // off the port while restarting

    Milliseconds delayFor(int commandId) const;
};

// Reads a scenario "manikin" object; a missing or null object gives the defaults.
// `index` (the manikin's place in the scenario) makes the default serial number.
Result<ManikinKnobs> parseManikinKnobs(const nlohmann::json& manikin, int index);

}  // namespace bench
