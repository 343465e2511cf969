#pragma once
// The text that describes a target's sectors, one line per sector.
#include <cstdint>
#include <string>

#include "dfu/mapping.h"

namespace vardex {

// "%i b" up to 1023 bytes, "%i Mb" above one mebibyte, else "%i Kb" (a sector of
// exactly one mebibyte reads "1024 Kb").
std::string sectorSizeText(uint32_t size);
std::string describeSectors(const dfu::MappingEntry& target);

}  // namespace vardex
