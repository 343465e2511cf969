/*
 * Checks the sentence an operator reads when a firmware file cannot be used, and the empty answer
 * for one that can. The tests move from no file name, through paths the system refuses to open, to
 * well-formed files whose ids, addresses or alternate setting rule them out. Those last files are
 * written to a scratch folder and read back by path. Messages are compared whole, so a change of
 * wording shows up here.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "dfu/dfuse_file.h"
#include "vardex/app/FirmwareFileCheck.h"

namespace vardex {
namespace {

// What the operator reads when the settings give no usable file; damaged files are covered
// with the installed program.
TEST(FirmwareFileCheck, NamesWhatIsMissing) {
    EXPECT_EQ(firmwareFileProblem(""),
              "No firmware file is named for this manikin's model in the settings file of the working folder "
              "(update.ini; downgrade.ini with --downgrade); the manikin was not touched. Name the file and its "
              "version there: VA= and VAVER= for the legacy adult, VB= and VBVER= for the legacy baby, MkII= and "
              "MkIIVER= for the current generation.");
    EXPECT_EQ(firmwareFileProblem("/nonexistent/adult.dfu"),
              "The firmware file \"/nonexistent/adult.dfu\" cannot be used (the firmware file cannot be opened: No "
              "such file or directory); the manikin was not touched. Check the file named in the settings file.");
}

// A name longer than the system allows is not reported as a missing file.
TEST(FirmwareFileCheck, SaysWhyAFileCannotBeOpened) {
    // The file name alone is 304 bytes (300 + 4), past the usual limit of 255 for one path
    // component, while the whole path stays far below the path limit.
    const std::string tooLong = "/tmp/" + std::string(300, 'a') + ".dfu";
    EXPECT_EQ(firmwareFileProblem(tooLong),
              "The firmware file \"" + tooLong +
                  "\" cannot be used (the firmware file cannot be opened: File name "
                  "too long); the manikin was not touched. Check the file named in the settings file.");
}

// A file that reads whole but cannot go into a main board is refused before the manikin is
// switched into its boot loader, where the refusal would leave it.
TEST(FirmwareFileCheck, RefusesWhatDoesNotFitTheMainBoard) {
    std::string folder = (std::filesystem::temp_directory_path() / "vardex-filecheck-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own buffer, and folder holds the
    // real name afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const auto image = [](uint8_t alternate, uint32_t address, size_t size) {
        return dfu::Image{alternate, "Internal Flash  ", {{address, std::vector<uint8_t>(size, 0x5A)}}, {}, 0};
    };
    struct Case {
        const char* what;
        uint16_t vendorId;
        uint16_t productId;
        std::vector<dfu::Image> images;
        const char* meaning;  // nullptr: usable
    };
    // The size cases sit on both sides of one limit: 1024 * 1024 bytes from 0x08000000 end at
    // 0x080FFFFF and pass, one byte more reaches 0x08100000 and is refused. An image for alternate
    // setting 1 is accepted beside one for setting 0 but is not enough alone.
    const std::vector<Case> cases{
        {"made for the main board", 0x0483, 0xDF11, {image(0, 0x08000000, 4000)}, nullptr},
        {"a suffix that fits any device",
         0xFFFF,
         0xFFFF,
         {image(0, 0x08000000, 4000), image(1, 0x1FFFC000, 16)},
         nullptr},
        {"the whole flash", 0x0483, 0xDF11, {image(0, 0x08000000, 1024 * 1024)}, nullptr},
        {"a suffix for another product",
         0x0483,
         0x5740,
         {image(0, 0x08000000, 4000)},
         "the firmware file is made for another USB device (the vendor and product ids of its DFU suffix)"},
        {"an address outside the flash",
         0x0483,
         0xDF11,
         {image(0, 0x20000000, 4000)},
         "the firmware image has data outside the target's writeable memory"},
        {"larger than the flash",
         0x0483,
         0xDF11,
         {image(0, 0x08000000, 1024 * 1024 + 1)},
         "the firmware image has data outside the target's writeable memory"},
        {"only for alternate setting 1",
         0x0483,
         0xDF11,
         {image(1, 0x1FFFC000, 16)},
         "the firmware file holds no data for the device's memory target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dfu::DfuseFile file;
        file.vendorId = c.vendorId;
        file.productId = c.productId;
        file.images = c.images;
        const std::string path = folder + "/main.dfu";
        // The path is the same for each case, so a failed write has to end the test: the check
        // would otherwise judge the file of the case before.
        ASSERT_EQ(dfu::writeDfuseFile(path, file), dfu::ResultCode::success);
        const std::optional<std::string> problem = firmwareFileProblem(path);
        if (c.meaning == nullptr) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            EXPECT_EQ(problem, "The firmware file \"" + path + "\" cannot be used (" + c.meaning +
                                   "); the manikin was not touched. Check the file named in the settings file.");
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vardex
