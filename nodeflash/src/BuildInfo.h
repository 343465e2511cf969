// What the build compiled into the program: toolchain, source revision and build time.
#pragma once

#include <string>

namespace nodeflash {

struct BuildInfo {
    std::string toolchain;
    std::string revision;  // 40 hexadecimal digits
    std::string buildTime;
};

BuildInfo buildInfo();

// "Built using <toolchain> from sha1 <revision> at <time>\n"
std::string buildLine(const BuildInfo& info);

}  // namespace nodeflash
