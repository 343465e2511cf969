/*
 * Feeds hand-written descriptor bytes to the configuration and string parsers and checks the
 * decoded fields, the refusal of malformed input and the conversion to UTF-8.
 */
#include <gtest/gtest.h>

#include "dfu/descriptors.h"

namespace dfu {
namespace {

TEST(Descriptors, WalksConfigurationWithDfuFunctional) {
    // Four descriptors of 9 bytes each, the header, two alternates and the DFU functional one,
    // make up the total of 36. Words are low byte first: 0x00, 0x08 is 2048.
    const std::vector<uint8_t> bytes = {9, 2, 36,   0, 1,    1,    0,    0xC0, 50,   9,    4,    0,
                                        0, 0, 0xFE, 1, 2,    4,    9,    4,    0,    1,    0,    0xFE,
                                        1, 2, 5,    9, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x08, 0x1A, 0x01};
    const Result<ConfigurationInfo> info = parseConfiguration(bytes);
    ASSERT_TRUE(info.ok());
    ASSERT_EQ(info->interfaces.size(), 2u);
    EXPECT_EQ(info->interfaces[1].alternate, 1);
    EXPECT_EQ(info->interfaces[1].stringIndex, 5);
    EXPECT_TRUE(info->interfaces[0].isDfuMode());
    ASSERT_TRUE(info->dfuFunctional.has_value());
    EXPECT_EQ(info->dfuFunctional->transferSize(), 2048);
    EXPECT_EQ(info->dfuFunctional->dfuVersion(), 0x011A);
}

TEST(Descriptors, RefusesMalformedInput) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {9, 2, 9, 0},                               // short header
        {9, 4, 9, 0, 1, 1, 0, 0xC0, 50},            // not a configuration
        {9, 2, 18, 0, 1, 1, 0, 0xC0, 50, 0},        // zero-length descriptor
        {9, 2, 18, 0, 1, 1, 0, 0xC0, 50, 9, 4, 0},  // descriptor runs past the end
    };
    // A zero-length descriptor matters because a walk that steps by each length would never move
    // past it.
    for (const auto& bytes : bad) EXPECT_FALSE(parseConfiguration(bytes).ok());
}

TEST(Descriptors, DecodesUtf16Strings) {
    EXPECT_EQ(*parseStringDescriptor(std::vector<uint8_t>{8, 3, 'S', 0, 'T', 0, 0xE9, 0}), "ST\xC3\xA9");
    // The surrogate pair D83D DE00 is one character, so it becomes one four-byte sequence.
    EXPECT_EQ(*parseStringDescriptor(std::vector<uint8_t>{6, 3, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80");
    // The length byte claims 10 bytes, but only 4 are there.
    EXPECT_FALSE(parseStringDescriptor(std::vector<uint8_t>{10, 3, 'A', 0}).ok());
}

}  // namespace
}  // namespace dfu
