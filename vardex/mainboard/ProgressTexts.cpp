/*
 * Formats the phase, the byte counter and the elapsed time as text, and maps the percentage of one
 * phase to a position on a bar shared by several phases. The functions keep no state; the caller
 * passes in whatever they need.
 */
#include "ProgressTexts.h"

#include <cstdio>

namespace vardex {

std::string phaseText(dfu::OperationCode operation, int percent) {
    const char* pattern = nullptr;
    switch (operation) {
        case dfu::OperationCode::erase:
            pattern = "Manikin : Upgrading - Erase Phase (%i%%)...";
            break;
        case dfu::OperationCode::upgrade:
            pattern = "Manikin : Upgrading - Download Phase (%i%%)...";
            break;
        case dfu::OperationCode::returnToApplication:
            pattern = "Leaving upgrade mode %i%%...";
            break;
        case dfu::OperationCode::detach:
            pattern = "Detaching %i%%...";
            break;
        case dfu::OperationCode::upload:
            pattern = "Manikin : Upgrading - Verify Phase (%i%%)...";
            break;
    }
    // The switch has no default, so an operation value it does not name arrives here without a
    // pattern and yields an empty text.
    if (pattern == nullptr) return {};
    char text[64];
    std::snprintf(text, sizeof(text), pattern, percent);
    return text;
}

// Multiplying before dividing keeps the fraction: 100000 bytes at 50 percent read "48 KB(50000
// Bytes) of 97 KB(100000 Bytes)", with kilobytes rounded down.
std::string byteCounterText(uint32_t size, uint32_t percent) {
    char text[96];
    std::snprintf(text, sizeof(text), "%i KB(%i Bytes) of %i KB(%i Bytes)",
                  static_cast<int>((size >> 10) * percent / 100), static_cast<int>(size * percent / 100),
                  static_cast<int>(size >> 10), static_cast<int>(size));
    return text;
}

std::string initialByteCounterText(uint32_t size) {
    char text[64];
    std::snprintf(text, sizeof(text), "0 KB(0 Bytes) of %i KB(%i Bytes)", static_cast<int>(size >> 10),
                  static_cast<int>(size));
    return text;
}

// Each unit subtracts what the next larger one already covers: 90061 seconds are one day, one
// hour, one minute and one second, and read 01:01:01.
std::string elapsedTimeText(int64_t s) {
    const int64_t hours = s / 3600 - (s / 86400) * 24;
    const int64_t minutes = s / 60 - (s / 3600) * 60;
    const int64_t seconds = s - (s / 60) * 60;
    char text[48];
    std::snprintf(text, sizeof(text), "%.2i:%.2i:%.2i", static_cast<int>(hours), static_cast<int>(minutes),
                  static_cast<int>(seconds));
    return text;
}

// A download at 60 percent stands at 80, or at 65 when a read-back follows, which then runs from
// 75 to 100. Other operations leave the bar at its current position.
int progressPosition(dfu::OperationCode operation, int percent, int current, bool verifying) {
    if (operation == dfu::OperationCode::erase) return percent / 2;
    if (operation == dfu::OperationCode::upgrade) return verifying ? 50 + percent / 4 : 50 + percent / 2;
    if (operation == dfu::OperationCode::upload) return 75 + percent / 4;
    return current;
}

}  // namespace vardex
