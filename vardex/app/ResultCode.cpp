/*
 * Gives the fixed texts for result codes and variant codes; a number without a text gives
 * "Unknown" instead of an error.
 */
#include "vardex/app/ResultCode.h"

#include <array>

namespace vardex {

std::string resultDescription(std::int32_t code) {
    // The code is the index, so the order is part of the meaning: 4 gives "Upgrade not needed" and
    // 10 is past the end.
    static constexpr std::array<const char*, 10> kTexts{
        "Upgrade success",
        "No Manikins connected",
        "ERROR: Upgrade failed",
        "Upgrade cancelled",
        "Upgrade not needed",
        "Info request",
        "Reboot request",
        "Supervised upgrade needed (Manikin in DFU mode)",
        "Manikins occupied by other application",
        "Manikins free",
    };
    // Tested before the cast below, which would turn a negative code into a huge index.
    if (code < 0 || code >= static_cast<std::int32_t>(kTexts.size())) return "Unknown";
    return kTexts[static_cast<std::size_t>(code)];
}

// Knows the same codes as familyOfVariant, so a new variant has to be added in both places.
std::string variantDescription(std::int32_t variantId) {
    switch (variantId) {
        case 38:
            return "Vivax Baby (MkII)";
        case 39:
            return "Vivax Adult (MkII)";
        case 40:
            return "Vivax Adult (Legacy)";
        case 41:
            return "Vivax Baby (Legacy)";
        case 42:
            return "Vivax Adult (Legacy)";
        case 43:
            return "Vivax Junior";
        default:
            return "Unknown";
    }
}

}  // namespace vardex
