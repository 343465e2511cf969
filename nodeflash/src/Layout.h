// Where nodeflash finds the tool, the firmware files and the tool's semaphores, relative
// to its working directory (the folder that holds nodeflash).
#pragma once

namespace nodeflash::layout {

inline constexpr const char* kTool = "./cmd-busmate/bin/cmd-busmate";
inline constexpr const char* kFirmwareFolder = "./cmd-busmate/canmod_fw/";
inline constexpr const char* kSemaphoreFolder = "./cmd-busmate/dev/shm/";
inline constexpr const char* kSerialSemaphore = "/configserial";
inline constexpr const char* kBusSemaphore = "/configcan";

}  // namespace nodeflash::layout
