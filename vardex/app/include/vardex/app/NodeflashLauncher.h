#pragma once
// The CAN-module updater as a child process: `<program folder>/nodeflash/nodeflash -p
// <port> [-f|-i]`, working in its own folder, its output into a file of ours in the
// temporary folder, bounded in time, with the wait window standing meanwhile.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/PrivateFile.h"
#include "vardex/app/CanModuleLauncher.h"
#include "vardex/app/Operator.h"

namespace vardex {

// "<temporary folder>/nodeflash.tmp".
std::string canTempFilePath(const std::string& temporaryFolder);

// VARDEX_NODEFLASH_TIMEOUT in whole seconds when it is one (1 to 86400), else 10 minutes;
// a value that cannot be used is named on `errors`.
std::chrono::seconds nodeflashTimeLimit(std::ostream& errors);

struct NodeflashCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDirectory;
};

// The argument vector for one run; force wins over information, as only one is passed.
// The port as nodeflash's -p takes it: the COM number of a COM port's path, else the path.
std::string nodeflashPortArgument(const std::string& portPath);

NodeflashCommand nodeflashCommand(const std::string& programFolder, const std::string& portPath, bool force,
                                  bool information);

class NodeflashLauncher final : public CanModuleLauncher {
public:
    struct Settings {
        std::string programFolder;  // holds the "nodeflash" folder
        std::string outputPath;     // the CAN output file
        std::chrono::milliseconds timeLimit{std::chrono::minutes(10)};
        std::chrono::milliseconds stopGrace{std::chrono::seconds(5)};
        // True once the run is asked to end: nodeflash is then stopped as past its limit.
        std::function<bool()> stopRequested{};
    };

    NodeflashLauncher(Settings settings, Operator& person, std::ostream& errors);

    bool runNodeflash(const std::string& portPath, bool force, bool information) override;
    std::optional<std::vector<std::string>> takeOutput() override;
    void discardOldOutput() override;

private:
    Settings settings_;
    Operator& operator_;
    std::ostream& errors_;
    std::optional<platform::PrivateFile> output_;
};

}  // namespace vardex
