#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "vardex/app/LogFile.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Two runs started within the same second want the same name: the later report gets a
// numbered name of its own and the earlier one is kept whole.
TEST(LogFile, AnEarlierReportOfTheSameNameIsNeverOverwritten) {
    std::string pattern = (fs::temp_directory_path() / "vardex-logfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder(pattern);
    const std::string path = (folder / "PC_Vardex_16-12-2026-10-00-00.log").string();
    std::ostringstream errors;
    for (const char* report : {"first\r\n", "second\r\n", "third\r\n"}) {
        LogFile log(errors);
        log.create(path);
        EXPECT_TRUE(log.writeReport(report));
    }
    EXPECT_EQ(textOf(path), "first\r\n");
    EXPECT_EQ(textOf(folder / "PC_Vardex_16-12-2026-10-00-00-2.log"), "second\r\n");
    EXPECT_EQ(textOf(folder / "PC_Vardex_16-12-2026-10-00-00-3.log"), "third\r\n");
    EXPECT_EQ(errors.str(), "");

    // The path it tells is the one written.
    LogFile fourth(errors);
    fourth.create(path);
    EXPECT_EQ(fourth.path(), (folder / "PC_Vardex_16-12-2026-10-00-00-4.log").string());

    // A folder that is not there loses the report and says so, without trying other names.
    LogFile lost(errors);
    lost.create((folder / "missing" / "PC.log").string());
    EXPECT_FALSE(lost.writeReport("x"));
    EXPECT_EQ(errors.str(), "vardex: cannot create the log file, the report of this run is lost: cannot create " +
                                (folder / "missing" / "PC.log").string() +
                                ": No such file or directory; remove it or set TEMP to a folder of your own\n");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vardex
