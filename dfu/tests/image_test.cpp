/*
 * Checks how filterImageForOperation fits an image to a target's mapping before an operation, and
 * what an image made from a mapping holds. For an erase the filter works out the sectors that the
 * data touches; for an upgrade it makes sure that the data lies in writeable memory and does not
 * overlap. It changes the image it is given, so each case builds a new one.
 */
#include <gtest/gtest.h>

#include "dfu/image.h"

namespace dfu {
namespace {

// Twelve sectors in three sizes, 1 MiB together, so the last valid address is 0x080FFFFF. The
// alternate setting is 0, like that of the images from imageWith.
MappingEntry flash() { return *parseMapping("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg", 0); }

Image imageWith(std::vector<ImageElement> elements) { return {0, "app", std::move(elements), {}, 0}; }

std::vector<uint32_t> erasedAddresses(const Image& image) {
    std::vector<uint32_t> addresses;
    for (const MappingSector& sector : image.eraseSectors) addresses.push_back(sector.address);
    return addresses;
}

TEST(Image, EraseCoversEverySectorTheDataTouches) {
    struct Case {
        const char* what;
        std::vector<ImageElement> elements;
        // The start addresses expected, in ascending order and without repeats. In the three-size
        // case 0x14001 bytes from 0x0800C000 fill the last 16K sector and the 64K sector, and one
        // byte falls into the first 128K sector.
        std::vector<uint32_t> sectors;
    };
    const std::vector<Case> cases = {
        {"one byte", {{0x08000000, {1}}}, {0x08000000}},
        {"last byte of a sector", {{0x08003FFF, {1}}}, {0x08000000}},
        {"across a boundary", {{0x08003FFF, {1, 2}}}, {0x08000000, 0x08004000}},
        {"across three sizes", {{0x0800C000, std::vector<uint8_t>(0x14001)}}, {0x0800C000, 0x08010000, 0x08020000}},
        {"two elements, unsorted", {{0x08040000, {1}}, {0x08000010, {1}}}, {0x08000000, 0x08040000}},
        {"empty element", {{0x08040000, {}}}, {}},
    };
    for (const Case& c : cases) {
        Image image = imageWith(c.elements);
        // Stops at the first failure, because the sector list means nothing if the filter refused
        // the image.
        ASSERT_EQ(filterImageForOperation(image, flash(), OperationCode::erase, false), ResultCode::success) << c.what;
        EXPECT_EQ(erasedAddresses(image), c.sectors) << c.what;
    }
}

TEST(Image, UpgradeRefusesDataOutsideWriteableMemory) {
    // The type letter a marks a sector that can be read but neither erased nor written, so even
    // data at a mapped address is refused.
    const MappingEntry options = *parseMapping("@Option Bytes  /0x1FFFC000/01*016 a", 0);
    struct Case {
        const char* what;
        MappingEntry target;
        std::vector<ImageElement> elements;
        ResultCode expected;
    };
    const std::vector<Case> cases = {
        {"inside", flash(), {{0x08000000, std::vector<uint8_t>(4096)}}, ResultCode::success},
        {"up to the last byte", flash(), {{0x080FFFFF, {1}}}, ResultCode::success},
        {"past the end", flash(), {{0x080FFFFF, {1, 2}}}, ResultCode::imageOutsideMapping},
        {"before the start", flash(), {{0x07FFFFFF, {1, 2}}}, ResultCode::imageOutsideMapping},
        {"read-only sector", options, {{0x1FFFC000, {1}}}, ResultCode::imageOutsideMapping},
        {"overlapping elements", flash(), {{0x08000000, {1, 2}}, {0x08000001, {3}}}, ResultCode::imageOverlap},
    };
    for (const Case& c : cases) {
        Image image = imageWith(c.elements);
        // Data that is partly outside is refused as a whole and not cut to fit: two bytes at
        // 0x080FFFFF fail because the second would land on 0x08100000.
        EXPECT_EQ(filterImageForOperation(image, c.target, OperationCode::upgrade, false), c.expected) << c.what;
    }
}

TEST(Image, WrongTargetAndMappingImages) {
    Image image = imageWith({{0x08000000, {1}}});
    // The data fits the flash, so the differing alternate setting is the one reason for the
    // refusal.
    image.alternate = 1;
    EXPECT_EQ(filterImageForOperation(image, flash(), OperationCode::upgrade, false), ResultCode::badParameter);
    const Image empty = createImageFromMapping(flash());
    EXPECT_EQ(empty.name, "Internal Flash  ");
    // With no data to give an address, the start address comes from the mapping's first sector.
    EXPECT_EQ(empty.startAddress, 0x08000000u);
    EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
}  // namespace dfu
