#pragma once
// Firmware files as the manikins' makers ship them: main-board images in DfuSe files, whose
// version the bench's boot loader reads from a marker, and CAN-module files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vardex::testing {

// One image for the internal flash at 0x08000000; byte i is `firstByte + i * step`.
struct MainBoardImage {
    // Written as "VERSION=<version>\0" at `markerAt`; no marker when empty.
    std::string version{};
    std::size_t size = 20000;
    std::uint8_t firstByte = 0;
    std::uint8_t step = 5;
    std::size_t markerAt = 0x200;
    // The DFU suffix's ids; the boot loader's own (0483:DF11) unless given.
    std::optional<std::uint16_t> vendorId{};
    std::optional<std::uint16_t> productId{};
};

::testing::AssertionResult writeMainBoardFirmware(const std::filesystem::path& path, const MainBoardImage& image);

// A CAN-module firmware file: the 38-byte header naming its load module and version, then
// `size` bytes of image.
std::string canModuleFirmware(int loadModule, const std::string& version, std::size_t size = 1200);

}  // namespace vardex::testing
