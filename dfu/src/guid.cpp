/*
 * Formats a GUID as text in braces, with upper or lower case hex digits.
 */
#include "dfu/guid.h"

#include <cstdio>

namespace dfu {

std::string formatGuid(const Guid& guid, bool lowerCase) {
    const char* format = lowerCase ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                                   : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}";
    // The text takes 38 characters, 32 digits, 4 hyphens and 2 braces, plus the terminator.
    char text[40];
    std::snprintf(text, sizeof(text), format, guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1],
                  guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

}  // namespace dfu
