/*
 * Models a flash memory as one byte array described by a list of sectors, with an address turned
 * into an offset by subtracting the first sector's address. Erases and writes look up the sector
 * to learn what it permits and report a refusal as a result code. The same sector list also yields
 * the descriptor text, where neighbours of equal size and type are merged.
 */
#include "flash_memory.h"

#include <algorithm>
#include <cstdio>

namespace bench {
namespace {

constexpr uint8_t erasedByte = 0xFF;

// Bit 0 stands for readable and is set for each sector, bit 1 for erasable, bit 2 for writeable. A
// sector with all three gives 7, 'g'; one that is writeable but not erasable gives 5, 'e'.
char typeLetter(const FlashSector& sector) {
    const int type = 1 | (sector.erasable ? 2 : 0) | (sector.writeable ? 4 : 0);
    return static_cast<char>('a' + type - 1);
}

// Picks the largest unit that divides the size evenly: 16384 gives "016K", while 16 gives "016 "
// with a space in the unit's place.
std::string sizeText(uint32_t size) {
    char text[24];
    if (size % (1024 * 1024) == 0) {
        std::snprintf(text, sizeof(text), "%03uM", size / (1024 * 1024));
    } else if (size % 1024 == 0) {
        std::snprintf(text, sizeof(text), "%03uK", size / 1024);
    } else {
        std::snprintf(text, sizeof(text), "%03u ", size);
    }
    return text;
}

}  // namespace

// There must be at least one sector, and the sectors must be ascending without gaps, because the
// array is as long as the sum of their sizes.
FlashRegion::FlashRegion(std::string name, std::vector<FlashSector> sectors)
    : name_(std::move(name)), sectors_(std::move(sectors)) {
    uint64_t total = 0;
    for (const FlashSector& sector : sectors_) total += sector.size;
    bytes_.assign(static_cast<size_t>(total), erasedByte);
}

std::string FlashRegion::describe() const {
    char address[16];
    std::snprintf(address, sizeof(address), "0x%08X", base());
    std::string text = "@" + name_ + "/" + address + "/";
    for (size_t i = 0; i < sectors_.size();) {
        size_t run = 1;
        // Sectors of 16K, 16K and 64K become "02*016Kg,01*064Kg".
        while (i + run < sectors_.size() && sectors_[i + run].size == sectors_[i].size &&
               typeLetter(sectors_[i + run]) == typeLetter(sectors_[i])) {
            ++run;
        }
        char count[32];
        std::snprintf(count, sizeof(count), "%02zu*", run);
        if (i > 0) text += ',';
        text += count + sizeText(sectors_[i].size) + typeLetter(sectors_[i]);
        i += run;
    }
    return text;
}

bool FlashRegion::contains(uint32_t address, uint64_t length) const {
    // Computed in 64 bits so that a large address plus length cannot wrap round. The comparison
    // with the base comes first, which keeps the subtraction from going below zero.
    return address >= base() && uint64_t{address} - base() + length <= bytes_.size();
}

const FlashSector* FlashRegion::sectorAt(uint32_t address) const {
    for (const FlashSector& sector : sectors_) {
        if (address >= sector.address && uint64_t{address} < uint64_t{sector.address} + sector.size) return &sector;
    }
    return nullptr;
}

FlashResult FlashRegion::eraseSector(uint32_t address) {
    const FlashSector* sector = sectorAt(address);
    if (sector == nullptr) return FlashResult::outsideMemory;
    if (!sector->erasable) return FlashResult::notErasable;
    std::fill_n(bytes_.begin() + (sector->address - base()), sector->size, erasedByte);
    return FlashResult::ok;
}

// Sectors that are not erasable keep their content, and the result is still ok.
FlashResult FlashRegion::eraseAll() {
    for (const FlashSector& sector : sectors_) {
        if (sector.erasable) std::fill_n(bytes_.begin() + (sector.address - base()), sector.size, erasedByte);
    }
    return FlashResult::ok;
}

FlashResult FlashRegion::write(uint32_t address, std::span<const uint8_t> data) {
    if (!contains(address, data.size())) return FlashResult::outsideMemory;
    // Checks the whole range before copying, so a refused write changes nothing. The lookup is per
    // byte because the data may cross into a sector of another type.
    for (size_t i = 0; i < data.size(); ++i) {
        const FlashSector* sector = sectorAt(static_cast<uint32_t>(address + i));
        if (sector == nullptr || !sector->writeable) return FlashResult::outsideMemory;
        const uint8_t current = bytes_[address - base() + i];
        if (sector->erasable && current != erasedByte) return FlashResult::notErased;
    }
    std::copy(data.begin(), data.end(), bytes_.begin() + (address - base()));
    return FlashResult::ok;
}

std::vector<uint8_t> FlashRegion::read(uint32_t address, uint32_t length) const {
    if (!contains(address, length)) return {};
    const auto begin = bytes_.begin() + (address - base());
    return std::vector<uint8_t>(begin, begin + length);
}

}  // namespace bench
