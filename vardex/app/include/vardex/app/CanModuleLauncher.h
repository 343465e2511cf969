#pragma once
// Runs the CAN-module updater for one manikin and hands over what it printed.
#include <optional>
#include <string>
#include <vector>

namespace vardex {

class CanModuleLauncher {
public:
    virtual ~CanModuleLauncher() = default;

    // True exactly when the updater ran and ended with exit code 0. Every run replaces
    // the output of the one before.
    virtual bool runNodeflash(const std::string& portPath, bool force, bool information) = 0;
    // The lines of the last run's output, once: the file is deleted. nullopt when there
    // is no output of ours to read.
    virtual std::optional<std::vector<std::string>> takeOutput() = 0;
    // Removes output an earlier run of the program may have left.
    virtual void discardOldOutput() = 0;
};

}  // namespace vardex
