// Runs a vardexctl command line in process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch.h"

namespace vardex::ctl {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome run(std::vector<std::string_view> arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = dispatch(arguments, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace vardex::ctl
