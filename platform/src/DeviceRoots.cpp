/*
 * Takes two device folders from the environment, with /sys and /dev as defaults; a variable set to
 * nothing counts as unset.
 */
#include "platform/DeviceRoots.h"

#include <cstdlib>

namespace platform {
namespace {

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return fallback;
    }
    return value;
}

}  // namespace

DeviceRoots deviceRootsFromEnvironment() {
    return DeviceRoots{environmentOr("VARDEX_SYSFS", "/sys"), environmentOr("VARDEX_DEVDIR", "/dev")};
}

}  // namespace platform
