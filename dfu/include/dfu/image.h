#pragma once
// A firmware image for one target (alternate setting): named elements of data at
// addresses, and, once fitted to a target's mapping, the sectors an erase touches.
#include <cstdint>
#include <string>
#include <vector>

#include "dfu/mapping.h"
#include "dfu/operation_code.h"
#include "dfu/result_code.h"

namespace dfu {

struct ImageElement {
    uint32_t address = 0;
    std::vector<uint8_t> data;

    uint64_t end() const { return uint64_t{address} + data.size(); }
    bool operator==(const ImageElement&) const = default;
};

struct Image {
    uint8_t alternate = 0;
    std::string name;
    std::vector<ImageElement> elements;
    // Filled by fitting the image for an erase: the erasable sectors its data touches.
    std::vector<MappingSector> eraseSectors;
    // Lowest address of the target, where a return to the application starts it.
    uint32_t startAddress = 0;

    // Bytes of data in all elements.
    uint32_t size() const;
    bool operator==(const Image&) const = default;
};

// Fits an image to one operation on one target: for an erase, the sectors its data
// touches; for an upgrade, its elements in address order, every byte in writeable memory.
// Data outside the mapping or overlapping elements are refused.
ResultCode filterImageForOperation(Image& image, const MappingEntry& target, OperationCode operation, bool option);

// An empty image for a target, named after it.
Image createImageFromMapping(const MappingEntry& target);

}  // namespace dfu
