#pragma once
// The line on standard error that closes a run which did not end well: the outcome, what
// to do about it and where the report is. A silent run shows no message box, so without
// it an installer would see only the exit code.
#include <cstdint>
#include <optional>
#include <string>

namespace vardex {

// nullopt for outcomes that need nothing done (success, not needed, information, manikins
// free); `reportPath` is empty when the report could not be written. `failureCause` says
// what failed in a run that ended with 2; empty when the lines above say it.
std::optional<std::string> runOutcomeNotice(std::int32_t result, const std::string& reportPath,
                                            const std::string& failureCause = {});

}  // namespace vardex
