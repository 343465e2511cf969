#pragma once
// DfuSe files: a prefix, one image per target with its elements, and the DFU suffix
// with its CRC. A damaged or short file is refused whole, never half read.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dfu/image.h"
#include "dfu/result.h"

namespace dfu {

struct DfuseFile {
    uint16_t deviceRelease = 0xFFFF;
    uint16_t productId = 0xDF11;
    uint16_t vendorId = 0x0483;
    std::vector<Image> images;
};

// Larger files are refused before they are read.
constexpr size_t maxDfuseFileSize = 64 * 1024 * 1024;

Result<DfuseFile> parseDfuseFile(std::span<const uint8_t> bytes);

// Whether the file may go into a device with these ids: each id of the suffix matches,
// or is 0xFFFF (any). fileWrongDevice when not.
ResultCode checkFileForDevice(const DfuseFile& file, uint16_t vendorId, uint16_t productId);
Result<DfuseFile> readDfuseFile(const std::string& path);

std::vector<uint8_t> encodeDfuseFile(const DfuseFile& file);
ResultCode writeDfuseFile(const std::string& path, const DfuseFile& file);

}  // namespace dfu
