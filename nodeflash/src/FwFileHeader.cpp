/*
 * Decodes the header field by field from fixed offsets, independent of the machine's byte order.
 * The bytes cannot simply be copied over the struct, because DataBlobSize lies at offset 34, where
 * a compiler would normally insert padding.
 */
#include "FwFileHeader.h"

#include <algorithm>
#include <string_view>

#include "Latin1.h"

namespace nodeflash {
namespace {

// The first byte is the lowest: 0x26 0x01 gives 0x26 | 0x01 << 8 = 0x0126. The caller must ensure
// that offset plus the type's size stays within the span.
template <class Unsigned>
Unsigned readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Unsigned value = 0;
    for (std::size_t index = 0; index < sizeof(Unsigned); ++index) {
        value = static_cast<Unsigned>(value | static_cast<Unsigned>(bytes[offset + index]) << (8 * index));
    }
    return value;
}

}  // namespace

std::optional<FwFileHeader> FwFileHeader::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) {
        return std::nullopt;
    }
    FwFileHeader header;
    header.Crc = readLittleEndian<std::uint32_t>(bytes, 0);
    header.LoadModuleID = readLittleEndian<std::uint16_t>(bytes, 4);
    header.LoadModuleSubID = readLittleEndian<std::uint16_t>(bytes, 6);
    header.Reserved = readLittleEndian<std::uint16_t>(bytes, 8);
    std::copy_n(bytes.begin() + 10, kVersionSize, header.LoadModuleVer.begin());
    // The version text fills offsets 10 to 33, and these last four bytes end at kSize, 38.
    header.DataBlobSize = readLittleEndian<std::uint32_t>(bytes, 34);
    return header;
}

std::string FwFileHeader::versionText() const {
    // Without a zero byte, find returns the end and all 24 bytes are text.
    const auto end = std::find(LoadModuleVer.begin(), LoadModuleVer.end(), std::uint8_t{0});
    const std::string_view bytes(reinterpret_cast<const char*>(LoadModuleVer.data()),
                                 static_cast<std::size_t>(end - LoadModuleVer.begin()));
    return latin1ToUtf8(bytes);
}

}  // namespace nodeflash
