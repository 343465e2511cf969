/*
 * Describes the sectors of a target as tab-separated lines with index, first and last address,
 * size and access letters.
 */
#include "SectorDescription.h"

#include <cstdio>

namespace vardex {
namespace {

constexpr const char* optionBytesName = "Option Bytes  ";

std::string sectorLine(size_t index, const dfu::MappingSector& sector, bool showErasable) {
    char line[96];
    // The second address is the last byte of the sector: 0x08000000 with a size of 0x4000 ends at
    // 0x08003FFF and reads "16 Kb".
    std::snprintf(line, sizeof(line), "Sector %03i\t0x%08X\t0x%08X\t%s\t", static_cast<int>(index), sector.address,
                  static_cast<uint32_t>(sector.address + sector.size - 1), sectorSizeText(sector.size).c_str());
    std::string text = line;
    if (sector.readable()) text += 'R';
    if (sector.writeable()) text += 'W';
    if (sector.erasable() && showErasable) text += 'E';
    return text;
}

}  // namespace

std::string sectorSizeText(uint32_t size) {
    char text[24];
    if (size <= 1023) {
        std::snprintf(text, sizeof(text), "%i b", static_cast<int>(size));
    } else if (size > 0x100000) {
        std::snprintf(text, sizeof(text), "%i Mb", static_cast<int>(size >> 20));
    } else {
        // The shift rounds down, so 1536 bytes read "1 Kb".
        std::snprintf(text, sizeof(text), "%i Kb", static_cast<int>(size >> 10));
    }
    return text;
}

std::string describeSectors(const dfu::MappingEntry& target) {
    // The name must match exactly, including its two trailing spaces; the sectors of that target
    // are then listed without the E for erasable.
    const bool showErasable = target.name != optionBytesName;
    std::string text;
    for (size_t i = 0; i < target.sectors.size(); ++i) {
        if (i > 0) text += '\n';
        text += sectorLine(i, target.sectors[i], showErasable);
    }
    return text;
}

}  // namespace vardex
