#pragma once
// Why the rescue of a manikin in its boot loader wrote nothing, for the run's closing line.
#include <string>

#include "vardex/app/Operator.h"

namespace vardex {

// For the type chosen in "Select Manikin Type" and the file it gave the upgrade window;
// `settingsFile` is the settings file's name, `settingsProblem` why it gave no values
// (empty when it was read).
std::string rescueFailureCause(FirmwareChoice choice, const std::string& firmwarePath, const std::string& settingsFile,
                               const std::string& settingsProblem);

}  // namespace vardex
