/*
 * Makes firmware inputs with predictable content: a DfuSe file with a single image for the main
 * board, and the bytes of a CAN-module firmware, a 38-byte header followed by its data.
 */
#include "vardex/testing/FirmwareFiles.h"

#include <algorithm>
#include <vector>

#include "dfu/dfuse_file.h"

namespace vardex::testing {

::testing::AssertionResult writeMainBoardFirmware(const std::filesystem::path& path, const MainBoardImage& image) {
    std::vector<std::uint8_t> data(image.size);
    // The cast keeps the low byte, so the pattern wraps: from 0 in steps of 7, byte 37 is 259 -
    // 256 = 3.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(image.firstByte + i * image.step);
    if (!image.version.empty()) {
        const std::string marker = "VERSION=" + image.version + std::string(1, '\0');
        if (image.markerAt + marker.size() > data.size()) {
            return ::testing::AssertionFailure() << "the version marker does not fit into " << image.size << " bytes";
        }
        std::copy(marker.begin(), marker.end(), data.begin() + static_cast<std::ptrdiff_t>(image.markerAt));
    }
    dfu::DfuseFile file;
    if (image.vendorId) file.vendorId = *image.vendorId;
    if (image.productId) file.productId = *image.productId;
    file.images.push_back({0, "Internal Flash  ", {{0x08000000, data}}, {}, 0});
    if (dfu::writeDfuseFile(path.string(), file) != dfu::ResultCode::success) {
        return ::testing::AssertionFailure() << "cannot write the firmware file " << path;
    }
    return ::testing::AssertionSuccess();
}

std::string canModuleFirmware(int loadModule, const std::string& version, std::size_t size) {
    std::string bytes(38, '\0');
    bytes[4] = static_cast<char>(loadModule);
    // A version of at most 24 characters ends before the size field at offset 34; a longer one
    // would be partly overwritten by it.
    bytes.replace(10, version.size(), version);
    // The size goes in with its lowest byte first: 40000 is 0x9C40 and is stored as 40 9C 00 00.
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(34 + i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    return bytes;
}

}  // namespace vardex::testing
