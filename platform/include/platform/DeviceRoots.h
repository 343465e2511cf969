#pragma once

#include <string>

namespace platform {

// Where serial ports are looked for. Real machines use /sys and /dev; a simulated bench
// points the environment at its own folders.
struct DeviceRoots {
    std::string sysfs;
    std::string devDir;
};

// Reads VARDEX_SYSFS and VARDEX_DEVDIR; an unset or empty variable gives the default.
DeviceRoots deviceRootsFromEnvironment();

}  // namespace platform
