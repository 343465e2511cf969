#pragma once

#include <string>

#include "link/ManikinInfo.h"

namespace vardex {

// The record of a manikin that answered the device-information request with the given
// device type and variant code (255 when not one of the known codes).
ManikinInfo classifyManikin(int deviceType, int variantCode, std::string firmwareVersion);

}  // namespace vardex
