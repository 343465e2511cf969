#pragma once
// What to tell a person whose account may not open a DFU device that is attached.
#include <string>

namespace vardex {

// One line without a line end: which device, why it cannot be used, and what gives the
// rights (the udev rules and group; on Windows, closing the program that holds it).
std::string accessDeniedText(const std::string& portPath);

}  // namespace vardex
