#pragma once
// What to tell a person whose account may not open a DFU device that is attached.
#include <string>

namespace vardex {

// One line without a line end: which device, why it cannot be used, and the udev rules
// and group that give the rights.
std::string accessDeniedText(const std::string& portPath);

}  // namespace vardex
