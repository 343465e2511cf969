/*
 * Compares two version texts as unsigned bytes; installed goes in first, so true means strictly
 * newer and equal texts give false.
 */
#include "VersionOrder.h"

#include <algorithm>

namespace nodeflash {

bool isNewerVersion(std::string_view candidate, std::string_view installed) {
    return std::lexicographical_compare(
        installed.begin(), installed.end(), candidate.begin(), candidate.end(),
        [](char left, char right) { return static_cast<unsigned char>(left) < static_cast<unsigned char>(right); });
}

}  // namespace nodeflash
