#pragma once
// The closing words of a run that a signal cut short: what was stopped, where the manikin in
// progress was left and how to finish it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UpgradeOrchestration.h"

namespace vardex {

// One line for standard error, ending in a newline; `reportPath` empty when none was written.
std::string interruptedRunNotice(const std::string& signal, std::int32_t result,
                                 const std::optional<InterruptedUpgrade>& cutShort, const std::string& reportPath);
// The same for every manikin a signal cut short, in order (a parallel pass may have several).
std::string interruptedRunNotice(const std::string& signal, std::int32_t result,
                                 const std::vector<InterruptedUpgrade>& cutShort, const std::string& reportPath);

}  // namespace vardex
