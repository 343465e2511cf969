/*
 * Computes the total time an operation may take from a fixed base plus, for erases and block
 * transfers, an allowance per sector or block, with a missing image counting as none.
 */
#include <chrono>

#include "operation_deadline.h"

namespace dfu {
namespace {

using namespace std::chrono_literals;

constexpr auto eraseBase = 10s;
constexpr auto perErasedSector = 5s;
constexpr auto upgradeBase = 10s;
constexpr auto perBlock = 1s;
constexpr auto returnBudget = 15s;
constexpr auto otherBudget = 5s;

uint64_t blocksOf(const Image& image, uint16_t transferSize) {
    // Avoids a division by zero below.
    const uint64_t size = transferSize == 0 ? 1 : transferSize;
    uint64_t blocks = 0;
    // Rounds each element up to whole blocks and adds one for its address command: 5000 bytes at
    // 2048 give 1 + 3 = 4 blocks, and so 14 s in all.
    for (const ImageElement& element : image.elements) blocks += 1 + (element.data.size() + size - 1) / size;
    return blocks;
}

}  // namespace

OperationClock::Duration operationBudget(OperationCode operation, const Image* image, uint16_t transferSize) {
    switch (operation) {
        case OperationCode::erase:
            return eraseBase + perErasedSector * static_cast<int64_t>(image ? image->eraseSectors.size() : 0);
        case OperationCode::upgrade:
        case OperationCode::upload:
            return upgradeBase + perBlock * static_cast<int64_t>(image ? blocksOf(*image, transferSize) : 0);
        case OperationCode::returnToApplication:
            return returnBudget;
        default:
            return otherBudget;
    }
}

}  // namespace dfu
