/*
 * Checks how firmware files are read and judged before a node is involved: decoding the header,
 * comparing versions, listing a folder and refusing files that cannot be loaded. Images come from
 * firmwareFile, which puts a 38-byte header before the given data; an optional third argument
 * makes that header announce another size than the data has. The folder tests write such images
 * into a TempFolder and ask a FirmwareFolder about them by bare file name, comparing the exact
 * wording of its errors.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "FirmwareFolder.h"
#include "FwFileHeader.h"
#include "TempFolder.h"
#include "VersionOrder.h"

namespace nodeflash {
namespace {

using testing::firmwareFile;
using testing::TempFolder;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(NodeflashFwFileHeader, FieldsAreLittleEndian) {
    std::string bytes = firmwareFile("2.3.1", std::string(300, 'x'));
    // The explicit length 6 is needed because the bytes contain a zero, at which a plain literal
    // would end after three. Bytes 02 01 must read as 0x0102, so a big-endian reader would give
    // 0x0201 and fail.
    bytes.replace(4, 6, std::string("\x02\x01\x03\x00\xFF\xEE", 6));
    const auto header = FwFileHeader::parse(bytesOf(bytes));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Crc, 0x44332211u);
    EXPECT_EQ(header->LoadModuleID, 0x0102u);
    EXPECT_EQ(header->LoadModuleSubID, 0x0003u);
    EXPECT_EQ(header->Reserved, 0xEEFFu);
    EXPECT_EQ(header->DataBlobSize, 300u);
    EXPECT_EQ(header->versionText(), "2.3.1");
}

TEST(NodeflashFwFileHeader, VersionText) {
    // The field ends at its first zero or after 24 bytes, so a full field must not be read past
    // its end. Bytes above 0x7F become two-byte UTF-8: E9 turns into C3 A9.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"1.0", "1.0"},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},  // all 24 bytes, no zero
        {std::string("1.2\0junk", 8), "1.2"},
        {"v\xE9\xFF", "v\xC3\xA9\xC3\xBF"},
    };
    for (const auto& [field, text] : cases) {
        const auto header = FwFileHeader::parse(bytesOf(firmwareFile(field)));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->versionText(), text);
    }
}

TEST(NodeflashFwFileHeader, ShorterThanHeader) {
    // With no data the image is exactly the 38 header bytes, which parse accepts; 37 is the
    // longest input it must refuse.
    const std::string whole = firmwareFile("1.0", "");
    EXPECT_TRUE(FwFileHeader::parse(bytesOf(whole)));
    EXPECT_FALSE(FwFileHeader::parse(bytesOf(whole.substr(0, 37))));
    EXPECT_FALSE(FwFileHeader::parse({}));
}

TEST(NodeflashVersionOrder, ByteByByte) {
    struct Case {
        std::string file, node;
        bool newer;
    };
    // The first differing byte decides, not the number it belongs to: "1.2.10" loses to "1.2.3"
    // because '1' is below '3'. When one text is the start of the other, the longer is newer. The
    // last case needs unsigned bytes, since C3 as a signed char would sort below 'z'.
    const std::vector<Case> cases = {
        {"1.2.4", "1.2.3", true}, {"1.2.3", "1.2.3", false}, {"1.2.10", "1.2.3", false},
        {"1.10", "1.9", false},   {"1.9", "1.10", true},     {"1.0", "", true},
        {"", "", false},          {"1.0.1", "1.0", true},    {"1.0", "1.0.1", false},
        {"\xC3\xA9", "z", true},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(isNewerVersion(test.file, test.node), test.newer) << test.file << " vs " << test.node;
    }
}

TEST(NodeflashFirmwareFolder, ListsSortedByNameAndReadsVersions) {
    TempFolder folder;
    // Written out of order so that the sorted list proves something. "short" is listed too,
    // although its version cannot be read: listing does not judge contents.
    folder.write("42_b.bin", firmwareFile("2.0"));
    folder.write("42_a.bin", firmwareFile("1.0"));
    folder.write("7_canlib_x", firmwareFile("3.1"));
    folder.write("short", "tiny");
    const FirmwareFolder firmware(folder.folder());
    auto names = firmware.list();
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"42_a.bin", "42_b.bin", "7_canlib_x", "short"}));
    EXPECT_EQ(firmware.fileVersion("42_b.bin").value(), "2.0");
    EXPECT_FALSE(firmware.fileVersion("short"));
    EXPECT_FALSE(firmware.fileVersion("absent"));
    // A missing folder is an error, not an empty list.
    EXPECT_FALSE(FirmwareFolder(folder.folder() + "missing/").list());
}

// A pipe nobody writes would hold an open for reading for ever, a device would feed a read
// for ever: both are refused before they are read, in the survey and before a download.
TEST(NodeflashFirmwareFolder, OnlyRegularFilesAreRead) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder.path() / "42_pipe.bin").c_str(), 0600), 0);
    // The link is followed to its target, so a device behind an ordinary name is refused as well.
    std::filesystem::create_symlink("/dev/zero", folder.path() / "42_zero.bin");
    std::filesystem::create_directory(folder.path() / "42_folder.bin");
    const FirmwareFolder firmware(folder.folder());
    for (const char* name : {"42_pipe.bin", "42_zero.bin", "42_folder.bin"}) {
        const auto version = firmware.fileVersion(name);
        ASSERT_FALSE(version) << name;
        EXPECT_EQ(version.error().message, "cannot use the firmware file " + (folder.path() / name).string() +
                                               ": it is not a regular file; make it a readable file or remove it");
        const auto checked = firmware.checkImage(name);
        ASSERT_FALSE(checked) << name;
        EXPECT_EQ(checked.error().message, "it is not a regular file") << name;
    }
}

TEST(NodeflashFirmwareFolder, ImagesMustHoldAllTheDataTheirHeaderAnnounces) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "42_folder");
    struct Case {
        std::string name;
        std::optional<std::string> bytes;  // nothing: no such file is written
        std::string problem;               // empty: the image can be loaded
    };
    // The announced total is 38 plus DataBlobSize: 3 bytes of data need 41, so 40 is refused while
    // surplus bytes are accepted.
    const std::vector<Case> cases = {
        {"exact", firmwareFile("1.0", "abc"), ""},
        {"longer", firmwareFile("1.0", "abcdef", 3), ""},
        {"one-short", firmwareFile("1.0", "ab", 3),
         "the file has 40 bytes, fewer than the 41 its header announces (38 of header and 3 bytes of firmware data)"},
        {"one-byte", "x", "the file has 1 byte, not even the 38 of a whole header"},
        {"header-only", firmwareFile("1.0", "", 1),
         "the file has 38 bytes, fewer than the 39 its header announces (38 of header and 1 byte of firmware data)"},
        {"42_folder", std::nullopt, "it is not a regular file"},
        {"absent", std::nullopt, "the file cannot be opened (No such file or directory)"},
    };
    const FirmwareFolder firmware(folder.folder());
    for (const Case& test : cases) {
        if (test.bytes) {
            folder.write(test.name, *test.bytes);
        }
        const auto checked = firmware.checkImage(test.name);
        // Success is mapped to an empty text, so one comparison covers both outcomes.
        EXPECT_EQ(checked ? std::string() : checked.error().message, test.problem) << test.name;
    }
}

// The underscore keeps part 42 from claiming the files of part 421. A part may itself contain one,
// as 7_canlib does.
TEST(NodeflashFirmwareFolder, FilesBelongToAPartByPrefixAndUnderscore) {
    EXPECT_TRUE(belongsToPart("42_", "42"));
    EXPECT_TRUE(belongsToPart("42_anything.bin", "42"));
    EXPECT_TRUE(belongsToPart("7_canlib_v3", "7_canlib"));
    EXPECT_FALSE(belongsToPart("42", "42"));
    EXPECT_FALSE(belongsToPart("421_x", "42"));
}

}  // namespace
}  // namespace nodeflash
