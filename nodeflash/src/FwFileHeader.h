// The 38-byte little-endian header at the start of every CAN-module firmware file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nodeflash {

struct FwFileHeader {
    static constexpr std::size_t kSize = 38;
    static constexpr std::size_t kVersionSize = 24;

    std::uint32_t Crc = 0;
    std::uint16_t LoadModuleID = 0;
    std::uint16_t LoadModuleSubID = 0;
    std::uint16_t Reserved = 0;
    std::array<std::uint8_t, kVersionSize> LoadModuleVer{};
    std::uint32_t DataBlobSize = 0;

    // Nothing when fewer than kSize bytes are given.
    static std::optional<FwFileHeader> parse(std::span<const std::uint8_t> bytes);

    // The version text: the bytes up to the first zero (at most 24), in UTF-8.
    std::string versionText() const;
};

}  // namespace nodeflash
