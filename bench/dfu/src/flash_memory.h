#pragma once
// The boot loader's memories: sectors with their type, erased bytes read 0xFF, and a
// write is refused unless every byte it changes is erased (or the sector is rewritable).
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace bench {

struct FlashSector {
    uint32_t address = 0;
    uint32_t size = 0;
    bool erasable = true;
    bool writeable = true;
};

enum class FlashResult { ok, outsideMemory, notErased, notErasable };

class FlashRegion {
public:
    FlashRegion(std::string name, std::vector<FlashSector> sectors);

    const std::string& name() const { return name_; }
    const std::vector<FlashSector>& sectors() const { return sectors_; }
    uint32_t base() const { return sectors_.front().address; }
    // "@name/0xADDR/N*SIZEKg,...", the alternate setting's interface string.
    std::string describe() const;

    FlashResult eraseSector(uint32_t address);
    FlashResult eraseAll();
    FlashResult write(uint32_t address, std::span<const uint8_t> data);
    std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
    bool contains(uint32_t address, uint64_t length) const;

private:
    const FlashSector* sectorAt(uint32_t address) const;

    std::string name_;
    std::vector<FlashSector> sectors_;
    std::vector<uint8_t> bytes_;
};

}  // namespace bench
