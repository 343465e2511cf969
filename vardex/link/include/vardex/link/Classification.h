#pragma once

#include <string>

#include "vardex/link/ManikinInfo.h"

namespace vardex {

// The model names a manikin record carries; the updater's firmware families follow them.
inline constexpr const char* kAdultLegacyModel = "Vivax Adult Trax (legacy)";
inline constexpr const char* kBabyLegacyModel = "Vivax Baby Trax (legacy)";
inline constexpr const char* kCurrentGenerationModel = "Vivax Adult/Junior/Baby Trax";

// The record of a manikin that answered the device-information request with the given
// device type and variant code (255 when not one of the known codes).
ManikinInfo classifyManikin(int deviceType, int variantCode, std::string firmwareVersion);

}  // namespace vardex
