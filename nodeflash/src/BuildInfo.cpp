/*
 * Gathers the three build constants into a record and formats such a record as one
 * newline-terminated line.
 */
#include "BuildInfo.h"

#include "BuildStamp.h"

namespace nodeflash {

BuildInfo buildInfo() { return {NODEFLASH_TOOLCHAIN, NODEFLASH_REVISION, NODEFLASH_BUILD_TIME}; }

std::string buildLine(const BuildInfo& info) {
    return "Built using " + info.toolchain + " from sha1 " + info.revision + " at " + info.buildTime + "\n";
}

}  // namespace nodeflash
