// Where nodeflash finds the tool, the firmware files and the tool's semaphores: below the
// folder that holds nodeflash itself, whatever the working directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "SemaphoreFolder.h"
#include "platform/LockNames.h"

namespace nodeflash::layout {

inline constexpr const char* kTool = "cmd-busmate/bin/cmd-busmate";
inline constexpr const char* kFirmwareFolder = "cmd-busmate/canmod_fw/";
inline constexpr const char* kSemaphoreFolder = "cmd-busmate/dev/shm/";

// The semaphores other tools may use too, each with the lock file its live holders hold.
inline std::vector<NamedLock> toolLocks() {
    using namespace platform::lock_names;
    return {{kSerialPortSemaphore, kSerialPortLockFile}, {kBusSemaphore, kBusLockFile}};
}

inline std::string below(const std::filesystem::path& programFolder, const char* relative) {
    return (programFolder / relative).string();
}

}  // namespace nodeflash::layout
