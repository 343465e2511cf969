/*
 * Turns a DfuSe interface string into the sector list of one alternate setting. The text is
 * consumed from the front: a leading @, a name, then pairs of start address and comma-separated
 * sector groups, divided by slashes. Within a region each group continues where the one before it
 * ended, and is expanded into one entry per sector. A part that fails to parse rejects the whole
 * string.
 */
#include "dfu/mapping.h"

#include <charconv>

namespace dfu {
namespace {

constexpr size_t maxNameLength = 255;

// Cuts `text` at the first `separator`; returns the part before it.
std::string_view takeUntil(std::string_view& text, char separator) {
    const size_t at = text.find(separator);
    const std::string_view head = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    return head;
}

bool parseNumber(std::string_view text, uint32_t& number) {
    // Leading zeros do not mean octal: "016" is sixteen.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // from_chars stops at the first character it cannot use, so the end is checked as well: "16x"
    // is refused, not read as 16. Values beyond 32 bits come back as an error.
    return error == std::errc{} && end == text.data() + text.size();
}

// "04*016Kg": count, size, optional unit (blank, B, K, M), type letter a-g.
bool parseSectorGroup(std::string_view item, uint32_t& address, MappingEntry& entry) {
    const size_t star = item.find('*');
    // At least two characters must follow the star, a digit and the type letter; rest.back() below
    // relies on this.
    if (star == std::string_view::npos || item.size() < star + 3) return false;
    uint32_t count = 0;
    if (!parseNumber(item.substr(0, star), count) || count == 0) return false;
    std::string_view rest = item.substr(star + 1);
    const char letter = rest.back();
    if (letter < 'a' || letter > 'g') return false;
    rest.remove_suffix(1);
    uint64_t unit = 1;
    if (!rest.empty() && (rest.back() == 'K' || rest.back() == 'M' || rest.back() == 'B' || rest.back() == ' ')) {
        unit = rest.back() == 'K' ? 1024 : rest.back() == 'M' ? 1024 * 1024 : 1;
        rest.remove_suffix(1);
    }
    uint32_t size = 0;
    if (!parseNumber(rest, size) || size == 0) return false;
    const uint64_t sectorSize = size * unit;
    if (sectorSize > UINT32_MAX || entry.sectors.size() + count > maxSectorsPerTarget) return false;
    // The bound is one past the largest 32-bit address, so a region may end exactly at 4 GiB.
    if (uint64_t{address} + sectorSize * count > uint64_t{UINT32_MAX} + 1) return false;
    const auto type = static_cast<uint8_t>(letter - 'a' + 1);
    // For "04*016Kg" this adds four sectors of 16 * 1024 = 16384 bytes with type 7, and moves the
    // address on by 65536.
    for (uint32_t i = 0; i < count; ++i) {
        entry.sectors.push_back({address, static_cast<uint32_t>(sectorSize), type});
        address += static_cast<uint32_t>(sectorSize);
    }
    return true;
}

bool parseRegion(std::string_view addressText, std::string_view groups, MappingEntry& entry) {
    uint32_t address = 0;
    if (!parseNumber(addressText, address)) return false;
    bool any = false;
    while (!groups.empty()) {
        const std::string_view item = takeUntil(groups, ',');
        // Empty items, such as a trailing comma leaves, are skipped, but a region without a single
        // group is refused.
        if (item.empty()) continue;
        if (!parseSectorGroup(item, address, entry)) return false;
        any = true;
    }
    return any;
}

}  // namespace

Result<MappingEntry> parseMapping(std::string_view interfaceString, uint8_t alternate) {
    if (interfaceString.empty() || interfaceString.front() != '@') return ResultCode::badDescriptor;
    std::string_view rest = interfaceString.substr(1);
    if (rest.find('/') == std::string_view::npos) return ResultCode::badDescriptor;
    MappingEntry entry;
    entry.alternate = alternate;
    entry.name = std::string(takeUntil(rest, '/'));
    if (entry.name.size() > maxNameLength) return ResultCode::badDescriptor;
    while (!rest.empty()) {
        const std::string_view addressText = takeUntil(rest, '/');
        const std::string_view groups = takeUntil(rest, '/');
        if (!parseRegion(addressText, groups, entry)) return ResultCode::badDescriptor;
    }
    if (entry.sectors.empty()) return ResultCode::badDescriptor;
    return entry;
}

}  // namespace dfu
