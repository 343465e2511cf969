#pragma once
// A time limit that an environment variable may set, in whole seconds.
#include <chrono>
#include <iosfwd>

namespace vardex {

// $name in whole seconds when it is one from 1 to 86400, else `fallback`; a value that
// cannot be used is named on `errors`.
std::chrono::seconds secondsSetting(const char* name, std::chrono::seconds fallback, std::ostream& errors);

}  // namespace vardex
