/*
 * Fits an image to the memory map of one alternate setting before an operation runs. The filter
 * sets the start address, sorts the elements and refuses overlaps, and then the operation decides
 * the check: an upgrade needs writeable sectors throughout, while an erase derives the list of
 * sectors to wipe. The results are left in the image itself, so a refused image may already have
 * been reordered.
 */
#include "dfu/image.h"

#include <algorithm>

namespace dfu {
namespace {

// Whether every byte of [begin, end) lies in sectors that `accept` allows.
template <typename Accept>
bool covered(const MappingEntry& target, uint64_t begin, uint64_t end, Accept accept) {
    for (const MappingSector& sector : target.sectors) {
        if (begin >= end) break;
        // Moves begin to the end of the sector holding it, so one pass is enough when the sectors
        // ascend. For bytes 0x100 to 0x500 over two 0x400 sectors from 0, begin goes 0x100, 0x400,
        // 0x800 and passes the end; a gap would leave it short.
        if (sector.address <= begin && begin < sector.end()) {
            if (!accept(sector)) return false;
            begin = sector.end();
        }
    }
    return begin >= end;
}

ResultCode sortAndCheckOverlap(Image& image) {
    std::stable_sort(image.elements.begin(), image.elements.end(),
                     [](const ImageElement& a, const ImageElement& b) { return a.address < b.address; });
    for (size_t i = 1; i < image.elements.size(); ++i) {
        // Once sorted, comparing neighbours is enough: if each element starts at or after the end
        // of the one before, none can reach a later one.
        if (image.elements[i].address < image.elements[i - 1].end()) return ResultCode::imageOverlap;
    }
    return ResultCode::success;
}

ResultCode fitForUpgrade(Image& image, const MappingEntry& target) {
    for (const ImageElement& element : image.elements) {
        const bool writeable = covered(target, element.address, element.end(),
                                       [](const MappingSector& sector) { return sector.writeable(); });
        if (!writeable) return ResultCode::imageOutsideMapping;
    }
    image.eraseSectors.clear();
    return ResultCode::success;
}

ResultCode fitForErase(Image& image, const MappingEntry& target) {
    image.eraseSectors.clear();
    for (const ImageElement& element : image.elements) {
        if (!covered(target, element.address, element.end(), [](const MappingSector&) { return true; })) {
            return ResultCode::imageOutsideMapping;
        }
    }
    for (const MappingSector& sector : target.sectors) {
        if (!sector.erasable()) continue;
        const bool touched =
            std::any_of(image.elements.begin(), image.elements.end(), [&](const ImageElement& element) {
                // The test for empty data is needed because an empty element strictly inside a
                // sector passes both range comparisons. A sector touched by a single byte is
                // listed whole.
                return !element.data.empty() && element.address < sector.end() && sector.address < element.end();
            });
        if (touched) image.eraseSectors.push_back(sector);
    }
    return ResultCode::success;
}

}  // namespace

uint32_t Image::size() const {
    uint64_t total = 0;
    for (const ImageElement& element : elements) total += element.data.size();
    // A larger total is held at the 32-bit maximum instead of wrapping to a small number.
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

ResultCode filterImageForOperation(Image& image, const MappingEntry& target, OperationCode operation, bool /*option*/) {
    if (image.alternate != target.alternate || target.sectors.empty()) return ResultCode::badParameter;
    image.startAddress = target.sectors.front().address;
    if (const ResultCode order = sortAndCheckOverlap(image); !succeeded(order)) return order;
    switch (operation) {
        case OperationCode::erase:
            return fitForErase(image, target);
        case OperationCode::upgrade:
            return fitForUpgrade(image, target);
        case OperationCode::returnToApplication:
        case OperationCode::detach:
        case OperationCode::upload:
            image.eraseSectors.clear();
            return ResultCode::success;
    }
    return ResultCode::badParameter;
}

Image createImageFromMapping(const MappingEntry& target) {
    Image image;
    image.alternate = target.alternate;
    image.name = target.name;
    image.startAddress = target.sectors.empty() ? 0 : target.sectors.front().address;
    return image;
}

}  // namespace dfu
