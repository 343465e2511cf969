// The folder that holds the running program, as the kernel reports it.
#pragma once

#include <filesystem>

#include "PlatformTypes.h"

namespace nodeflash {

Expected<std::filesystem::path> programFolder();

}  // namespace nodeflash
