#pragma once
// Whether a run can leave its report and take nodeflash's output in the temporary folder,
// checked before any manikin is touched: a run that cannot would upgrade a legacy
// manikin and lose its report, and fail every current-generation one at its CAN update.
#include <optional>
#include <string>

#include "platform/Environment.h"

namespace vardex {

// Nothing when both can be written; else what is wrong, naming the folder or the file.
std::optional<std::string> outputFolderProblem(const platform::TemporaryFolder& folder,
                                               const std::string& canOutputPath);

}  // namespace vardex
