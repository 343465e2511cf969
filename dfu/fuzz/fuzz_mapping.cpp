/*
 * Feeds arbitrary bytes as text to the mapping parser and traps if an accepted entry exceeds the
 * sector limit.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dfu/mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const dfu::Result<dfu::MappingEntry> entry = dfu::parseMapping(text, 0);
    if (entry.ok() && entry->sectors.size() > dfu::maxSectorsPerTarget) __builtin_trap();
    return 0;
}
