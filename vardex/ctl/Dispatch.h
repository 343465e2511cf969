#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace vardex::ctl {

// Runs vardexctl with its arguments (without the program name); returns the exit status.
int dispatch(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err);

}  // namespace vardex::ctl
