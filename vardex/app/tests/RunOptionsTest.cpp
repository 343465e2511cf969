#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vardex/app/RunOptions.h"

namespace vardex {
namespace {

RunOptions switches(std::vector<std::string> arguments) { return parseSwitches(arguments); }

TEST(Switches, AreComparedWholeAndCaseSensitively) {
    struct Case {
        std::vector<std::string> arguments;
        RunOptions expected;
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{"--silent"}, {.silent = true}},
        {{"--force", "--info"}, {.force = true, .info = true}},
        {{"--reboot", "--checkManikinsOccupied"}, {.reboot = true, .checkManikinsOccupied = true}},
        {{"--downgrade", "--silent", "--silent"}, {.silent = true, .downgrade = true}},
        {{"--Silent", "--silent=1", "-silent", "silent", "--checkmanikinsoccupied", " --info"}, {}},
        {{"--info", "--unknown", "--reboot"}, {.info = true, .reboot = true}},
        {{"--verify", "--silent"}, {.silent = true, .verify = true}},
        {{"--Verify", "--verify=1"}, {}},
        {{"--parallel", "--silent"}, {.silent = true, .parallel = true}},
        {{"--Parallel", "--parallel=8"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(switches(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

TEST(Switches, DowngradeChoosesTheOtherSettingsFile) {
    EXPECT_STREQ(settingsFileName({}), "update.ini");
    EXPECT_STREQ(settingsFileName({.downgrade = true}), "downgrade.ini");
}

UpdateSettings settingsOf(const std::string& text) {
    std::istringstream lines(text);
    return readSettings(lines);
}

TEST(Settings, EachKeyFillsItsField) {
    const UpdateSettings read =
        settingsOf("VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\nVAVER=1.2.3.4\nVBVER=5.6.7.8\nMkIIVER=3.1.0.1234\n");
    EXPECT_EQ(read, (UpdateSettings{"adult.dfu", "baby.dfu", "current.dfu", "1.2.3.4", "5.6.7.8", "3.1.0.1234"}));
}

TEST(Settings, EdgeCasesOfTheFixedPositionRule) {
    struct Case {
        const char* text;
        UpdateSettings expected;
    };
    const std::vector<Case> cases{
        // Later lines win.
        {"VAVER=1.0.0.1\nVAVER=1.0.0.2\n", {.adultLegacyVersion = "1.0.0.2"}},
        // The value is cut at the key's length, wherever the key stands.
        {"  VA=x.dfu\n", {.adultLegacyFile = "A=x.dfu"}},
        // Values are not trimmed; one trailing CR goes (a file written on Windows).
        {"MkIIVER=3.1.0.1234 \r\n", {.currentGenVersion = "3.1.0.1234 "}},
        {"VB=b.dfu\r\r\n", {.babyLegacyFile = "b.dfu\r"}},
        // A key with nothing after it gives an empty value; unknown lines are ignored.
        {"VA=\n# comment\nfoo=bar\n", {}},
        // The first key a line contains takes it: "VB=" comes before "VBVER=" in the
        // order, but "VBVER=" does not contain "VB=".
        {"VBVER=2.0.0.1\n", {.babyLegacyVersion = "2.0.0.1"}},
        {"XVA=MkII=y\n", {.adultLegacyFile = "=MkII=y"}},
        // No line end on the last line.
        {"MkII=last.dfu", {.currentGenFile = "last.dfu"}},
        // A byte order mark, as Windows editors write one, before the first key only.
        {"\xEF\xBB\xBFVAVER=2.0.0.5\r\nVA=a.dfu\r\n", {.adultLegacyFile = "a.dfu", .adultLegacyVersion = "2.0.0.5"}},
        {"\xEF\xBB\xBFMkIIVER=3.1.0.1234\n", {.currentGenVersion = "3.1.0.1234"}},
        {"VA=a.dfu\n\xEF\xBB\xBFVB=b.dfu\n", {.adultLegacyFile = "a.dfu", .babyLegacyFile = "VB=b.dfu"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsOf(c.text), c.expected) << ::testing::PrintToString(std::string(c.text));
    }
}

TEST(Settings, AMissingFileLeavesEveryValueEmptyAndSaysSo) {
    const SettingsFile missing = readSettingsFile("/nonexistent/update.ini");
    EXPECT_EQ(missing.values, UpdateSettings{});
    EXPECT_EQ(missing.problem, "there is no /nonexistent/update.ini");
    const SettingsFile bare = readSettingsFile("vardex-no-such-settings.ini");
    EXPECT_EQ(bare.problem, "there is no vardex-no-such-settings.ini in the working folder " +
                                std::filesystem::current_path().string());
}

// A pipe nobody writes would hold the run for ever, a device would feed it for ever: both
// count as missing, and a regular file beside them is read whole.
TEST(Settings, OnlyARegularFileIsRead) {
    char pattern[] = "/tmp/vardex-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    ASSERT_EQ(::mkfifo((folder / "update.ini").c_str(), 0600), 0);
    const SettingsFile pipe = readSettingsFile((folder / "update.ini").string());
    EXPECT_EQ(pipe.values, UpdateSettings{});
    EXPECT_EQ(pipe.problem, (folder / "update.ini").string() + " is not a regular file");
    EXPECT_EQ(readSettingsFile("/dev/zero").values, UpdateSettings{});
    std::ofstream(folder / "downgrade.ini") << "VA=a.dfu\r\nVAVER=1.0\n";
    const SettingsFile read = readSettingsFile((folder / "downgrade.ini").string());
    EXPECT_EQ(read.values, (UpdateSettings{.adultLegacyFile = "a.dfu", .adultLegacyVersion = "1.0"}));
    EXPECT_EQ(read.problem, "");
    std::filesystem::remove_all(folder);
}

// Values are kept as they stand; white space at an end is named, each value once.
TEST(Settings, AValueWithWhiteSpaceAtAnEndIsNamed) {
    char pattern[] = "/tmp/vardex-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path path = std::filesystem::path(pattern) / "update.ini";
    std::ofstream(path) << "VA= adult.dfu\nVB=baby.dfu\t\r\nMkII=current.dfu\nVAVER=2.0.0.5 \nVBVER=2.1.0.6\n"
                           "MkIIVER= 3.1.0.1234 \r\n";
    const SettingsFile read = readSettingsFile(path.string());
    EXPECT_EQ(read.values,
              (UpdateSettings{" adult.dfu", "baby.dfu\t", "current.dfu", "2.0.0.5 ", "2.1.0.6", " 3.1.0.1234 "}));
    const std::string in = "vardex: the value of ";
    const std::string file = ", which is kept as it stands as part of the file's name; remove it unless it is meant";
    const std::string version =
        ", which is kept as it stands, so no manikin's version is equal to it; remove it unless it is meant";
    EXPECT_EQ(read.notes, (std::vector<std::string>{
                              in + "VA= in " + path.string() + ", \" adult.dfu\", begins with white space" + file,
                              in + "VB= in " + path.string() + ", \"baby.dfu\\t\", ends with white space" + file,
                              in + "VAVER= in " + path.string() + ", \"2.0.0.5 \", ends with white space" + version,
                              in + "MkIIVER= in " + path.string() +
                                  ", \" 3.1.0.1234 \", begins and ends with white space" + version,
                          }));
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace vardex
