#include "vardex/app/OutputFolderCheck.h"

#include <variant>

#include "platform/PrivateFile.h"

namespace vardex {

std::optional<std::string> outputFolderProblem(const platform::TemporaryFolder& folder,
                                               const std::string& canOutputPath) {
    if (!folder.problem.empty()) return folder.problem;
    if (std::string problem = platform::folderWriteProblem(folder.path); !problem.empty()) return problem;
    // A file of another user or a link at the CAN output's path would fail every CAN update.
    auto trial = platform::PrivateFile::create(canOutputPath);
    if (const auto* problem = std::get_if<std::string>(&trial)) {
        return "the CAN-module output file cannot be made: " + *problem;
    }
    std::get<platform::PrivateFile>(trial).remove();
    return std::nullopt;
}

}  // namespace vardex
