#pragma once
// Memory mapping of a DFU target, read from its alternate setting's interface string:
// "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dfu/result.h"

namespace dfu {

enum SectorType : uint8_t { sectorReadable = 1, sectorErasable = 2, sectorWriteable = 4 };

struct MappingSector {
    uint32_t address = 0;
    uint32_t size = 0;
    uint8_t type = 0;

    uint64_t end() const { return uint64_t{address} + size; }
    bool readable() const { return (type & sectorReadable) != 0; }
    bool erasable() const { return (type & sectorErasable) != 0; }
    bool writeable() const { return (type & sectorWriteable) != 0; }
    bool operator==(const MappingSector&) const = default;
};

struct MappingEntry {
    uint8_t alternate = 0;
    std::string name;
    std::vector<MappingSector> sectors;

    bool operator==(const MappingEntry&) const = default;
};

// Most sectors one target may declare; guards against absurd strings.
constexpr size_t maxSectorsPerTarget = 65536;

Result<MappingEntry> parseMapping(std::string_view interfaceString, uint8_t alternate);

}  // namespace dfu
