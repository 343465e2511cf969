#include <gtest/gtest.h>

#include "app/FirmwareFileCheck.h"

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
    const std::string tooLong = "/tmp/" + std::string(300, 'a') + ".dfu";
    EXPECT_EQ(firmwareFileProblem(tooLong),
              "The firmware file \"" + tooLong + "\" cannot be used (the firmware file cannot be opened: File name "
              "too long); the manikin was not touched. Check the file named in the settings file.");
}

}  // namespace
}  // namespace vardex
