// Where nodeflash finds the tool, the firmware files and the tool's semaphores: below the
// folder that holds nodeflash itself, whatever the working directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "SemaphoreFolder.h"
#include "platform/LockNames.h"
#include "platform/PathText.h"

namespace nodeflash::layout {

inline const std::string kTool = "cmd-busmate/bin/" + platform::programFile("cmd-busmate");
inline constexpr const char* kFirmwareFolder = "cmd-busmate/canmod_fw/";
inline constexpr const char* kSemaphoreFolder = "cmd-busmate/dev/shm/";

// The semaphores other tools may use too, each with the lock file its live holders hold.
inline std::vector<NamedLock> toolLocks() {
    using namespace platform::lock_names;
    return {{kSerialPortSemaphore, kSerialPortLockFile}, {kBusSemaphore, kBusLockFile}};
}

inline std::string below(const std::filesystem::path& programFolder, const std::string& relative) {
    return platform::utf8Of(programFolder / platform::nativePath(relative));
}

}  // namespace nodeflash::layout
