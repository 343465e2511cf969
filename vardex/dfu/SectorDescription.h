#pragma once
// The text that describes a target's sectors, one line per sector.
#include <cstdint>
#include <string>

#include "dfu/mapping.h"

namespace vardex {

// "%i b", "%i Kb" or "%i Mb".
std::string sectorSizeText(uint32_t size);
std::string describeSectors(const dfu::MappingEntry& target);

}  // namespace vardex
