/*
 * Asks outputFolderProblem about a real folder made for the test and checks its answer: nothing
 * when the report and the CAN output can both be written, otherwise a sentence naming the obstacle
 * and the way out. All steps share that one folder, so their order matters: the usable case has to
 * run before a link is planted at the CAN output's name.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "vardex/app/OutputFolderCheck.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;

// Checked before any manikin is touched; each problem names the folder or the file.
TEST(OutputFolderCheck, RefusesAFolderWhereTheReportOrTheCanOutputCannotBeWritten) {
    std::string pattern = (fs::temp_directory_path() / "vardex-output-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer, so the folder path may be built from it only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder(pattern);
    const std::string canOutput = (folder / "nodeflash.tmp").string();

    EXPECT_EQ(outputFolderProblem({folder.string(), {}}, canOutput), std::nullopt);
    EXPECT_FALSE(fs::exists(canOutput)) << "the trial output is removed";
    EXPECT_EQ(outputFolderProblem({folder.string(), "the private folder is taken"}, canOutput),
              "the private folder is taken");
    const std::string missing = (folder / "missing").string();
    EXPECT_EQ(outputFolderProblem({missing, {}}, missing + "/nodeflash.tmp"),
              "files cannot be written in the temporary folder " + missing +
                  ": No such file or directory; set TEMP to a folder of your own that has room");

    // Something planted at the CAN output's name would fail every CAN update.
    fs::create_directory(folder / "elsewhere");
    // The link leads to an existing folder, so its target is no reason for the refusal.
    fs::create_directory_symlink(folder / "elsewhere", canOutput);
    EXPECT_EQ(outputFolderProblem({folder.string(), {}}, canOutput),
              "the CAN-module output file cannot be made: " + canOutput +
                  " is a symbolic link, which is not followed; remove it or set TEMP to a folder of your own");
    EXPECT_TRUE(fs::is_symlink(canOutput));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vardex
