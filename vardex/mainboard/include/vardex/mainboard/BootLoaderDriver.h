#pragma once
// Whether this PC will drive the manikin's boot loader once the manikin is switched into
// it. Asked before the switch: a boot loader that no driver serves strands the manikin.
#include <optional>
#include <string>

#include "platform/UsbDriverBinding.h"

namespace vardex {

// What is missing and what to install, for a PC that would leave the boot loader without
// a driver; nothing where it will be driven.
std::optional<std::string> bootLoaderDriverProblem(platform::UsbDriverBinding binding);

// The same for this PC.
std::optional<std::string> bootLoaderDriverProblem();

}  // namespace vardex
