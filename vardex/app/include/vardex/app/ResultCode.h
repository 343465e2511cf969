#pragma once
// Outcome of a run and of one manikin; also the program's exit code.
#include <cstdint>
#include <string>

namespace vardex {

enum class ResultCode : std::int32_t {
    UpgradeSuccess = 0,
    NoManikinsConnected = 1,
    UpgradeFailed = 2,
    UpgradeCancelled = 3,
    UpgradeNotNeeded = 4,
    InfoRequest = 5,
    RebootRequest = 6,
    SupervisedUpgradeNeeded = 7,
    ManikinsOccupied = 8,
    ManikinsFree = 9,
};

constexpr std::int32_t toInt(ResultCode code) { return static_cast<std::int32_t>(code); }

// The report's text for an outcome; "Unknown" for a value outside the table.
std::string resultDescription(std::int32_t code);
inline std::string resultDescription(ResultCode code) { return resultDescription(toInt(code)); }

// The report's model text for a manikin's variant code; "Unknown" for any other code.
std::string variantDescription(std::int32_t variantId);

}  // namespace vardex
