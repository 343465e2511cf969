#pragma once
// After a manikin's board was written and it returned to its application: does it run the
// version the settings file expects? A file that holds another image, or a version value
// with a blank at its end, would otherwise have every silent run write the board again and
// call it a success.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ModelFamily.h"
#include "vardex/app/RunOptions.h"

namespace vardex {

struct ReturnedVersion {
    enum class Outcome { Expected, Different, Unanswered };
    Outcome outcome = Outcome::Expected;
    // For standard error, without the program's name: what differs and which file and key
    // to check, or why the version could not be read. Empty when it is the expected one.
    std::string text;
};

struct ReturnedManikin {
    std::string description;  // "the manikin SN on /dev/ttyACM0"
    std::string portPath;
    ModelFamily family;
};

// Asks `versionOn` (nothing while no manikin answers there) until the manikin answers on its
// port or `within` has passed or `stopped` says so, and compares once.
ReturnedVersion checkReturnedVersion(const ReturnedManikin& manikin, const UpdateSettings& settings,
                                     const std::string& settingsFile,
                                     const std::function<std::optional<std::string>(const std::string&)>& versionOn,
                                     const std::function<bool()>& stopped,
                                     std::chrono::milliseconds within = std::chrono::seconds(15));

// The closing line that repeats a version found different, after the run's own.
std::string differentVersionClosingLine(std::int32_t result, const std::string& text, const std::string& reportPath);

}  // namespace vardex
