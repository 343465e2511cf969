/*
 * Runs the launcher against a fake updater linked into a scratch folder, where the text given as
 * the port selects how the fake behaves. A run captures standard output and error in the file at
 * settings.outputPath, its result follows the exit code, and takeOutput then hands the lines over
 * once and removes the file. Several tests put a foreign file or link at that path and expect it
 * to be left as it was. The time limit read from the environment is tested apart from the fixture.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vardex/app/NodeflashLauncher.h"
#include "vardex/testing/OrchestrationFakes.h"

namespace vardex {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vardex-launcher-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "nodeflash");
        fs::create_symlink(FAKE_NODEFLASH, root / "nodeflash" / "nodeflash");
        settings.programFolder = root.string();
        settings.outputPath = (root / "nodeflash.tmp").string();
        settings.timeLimit = std::chrono::milliseconds(400);
        settings.stopGrace = std::chrono::milliseconds(400);
    }
    // Removing the tree deletes the link to the fake updater, not the fake itself. After a failed
    // mkdtemp root is still empty and nothing is removed.
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    testing::EventLog events;
    testing::FakeOperator person{events};
    std::ostringstream errors;
    NodeflashLauncher::Settings settings;
};

TEST_F(Launcher, BuildsTheArgumentVectorForEachMode) {
    const NodeflashCommand info = nodeflashCommand("/opt/v", "/dev/ttyACM0", false, true);
    EXPECT_EQ(info.program, "/opt/v/nodeflash/nodeflash");
    EXPECT_EQ(info.workingDirectory, "/opt/v/nodeflash");
    EXPECT_THAT(info.arguments, ElementsAre("-p", "/dev/ttyACM0", "-i"));
    // With both switches true only -f is passed: the third parameter wins over the fourth, which
    // alone gives -i.
    EXPECT_THAT(nodeflashCommand("/opt/v", "/dev/COM12", true, true).arguments, ElementsAre("-p", "/dev/COM12", "-f"));
    EXPECT_THAT(nodeflashCommand("/opt/v", "/dev/ttyACM0", false, false).arguments, ElementsAre("-p", "/dev/ttyACM0"));
}

TEST_F(Launcher, AComPortIsGivenByItsNumber) {
    EXPECT_EQ(nodeflashPortArgument("\\\\.\\COM12"), "12");
    EXPECT_EQ(nodeflashPortArgument("\\\\.\\COM7"), "7");
    // The device prefix is dropped only when a number follows it, so this name passes through
    // unchanged, as does a path without the prefix.
    EXPECT_EQ(nodeflashPortArgument("\\\\.\\COMX"), "\\\\.\\COMX");
    EXPECT_EQ(nodeflashPortArgument("/dev/COM12"), "/dev/COM12");
}

TEST_F(Launcher, ExitCodesDecideAndTheOutputIsReadOnce) {
    struct Case {
        std::string port;
        bool succeeds;
        Lines lines;
    };
    // A failed run still hands over what was printed before it ended, even when a signal ended it.
    const std::vector<Case> cases{
        {"exit:0", true, {"args: -p exit:0 -i", "to stderr"}},
        {"exit:3", false, {"args: -p exit:3 -i", "to stderr"}},
        {"signal", false, {"args: -p signal -i", "to stderr"}},
    };
    NodeflashLauncher launcher(settings, person, errors);
    for (const Case& c : cases) {
        EXPECT_EQ(launcher.runNodeflash(c.port, false, true), c.succeeds) << c.port;
        EXPECT_EQ(launcher.takeOutput(), c.lines) << c.port;
        EXPECT_EQ(launcher.takeOutput(), std::nullopt);
        EXPECT_FALSE(fs::exists(settings.outputPath));
    }
    EXPECT_THAT(errors.str(), HasSubstr("ended by signal 9"));
}

TEST_F(Launcher, RunsInItsOwnFolderAndEachRunReplacesTheLast) {
    NodeflashLauncher launcher(settings, person, errors);
    EXPECT_TRUE(launcher.runNodeflash("exit:0", true, false));
    EXPECT_TRUE(launcher.runNodeflash("cwd", false, false));
    // The first run's output was not taken, yet its "-f" line is absent here: a run starts with an
    // empty file.
    EXPECT_EQ(launcher.takeOutput(), (Lines{"args: -p cwd", "to stderr", "cwd " + (root / "nodeflash").string()}));
}

TEST_F(Launcher, NothingStartsWithoutAPortOrAProgram) {
    NodeflashLauncher launcher(settings, person, errors);
    EXPECT_FALSE(launcher.runNodeflash("", false, true));
    EXPECT_EQ(launcher.takeOutput(), std::nullopt);
    fs::remove(root / "nodeflash" / "nodeflash");
    EXPECT_FALSE(launcher.runNodeflash("exit:0", false, true));
    // An empty list differs from nullopt: here the output file was made but the program could not
    // start, while the empty port above stopped the launcher before there was any output.
    EXPECT_EQ(launcher.takeOutput(), Lines{});
    EXPECT_THAT(errors.str(), HasSubstr("could not be started"));
}

TEST_F(Launcher, AHangingUpdaterIsStoppedAndSaysSo) {
    NodeflashLauncher launcher(settings, person, errors);
    EXPECT_FALSE(launcher.runNodeflash("hang", false, false));
    // The 400 ms limit is told as 1 s because the message rounds up to whole seconds. The line is
    // added after the captured output and also goes to the error stream.
    const std::string limitLine = "vardex: the CAN-module updater did not end within 1 s and was stopped";
    EXPECT_EQ(launcher.takeOutput(), (Lines{"args: -p hang", "to stderr", limitLine}));
    EXPECT_THAT(errors.str(), HasSubstr(limitLine));
}

TEST_F(Launcher, AFileItDidNotMakeIsNeverRead) {
    // A link planted at the output path: refused, its target untouched.
    const fs::path target = root / "target";
    std::ofstream(target) << "precious\n";
    fs::create_symlink(target, settings.outputPath);
    NodeflashLauncher launcher(settings, person, errors);
    EXPECT_FALSE(launcher.runNodeflash("exit:0", false, true));
    EXPECT_EQ(launcher.takeOutput(), std::nullopt);
    EXPECT_EQ(readAll(target), "precious\n");
    // Clearing old output must also leave the link in place, since the launcher did not make it.
    launcher.discardOldOutput();
    EXPECT_TRUE(fs::is_symlink(settings.outputPath));
    EXPECT_THAT(errors.str(), HasSubstr(settings.outputPath));
}

TEST_F(Launcher, AStaleFileOfAnotherOwnerIsLeftAlone) {
    // Root could delete the file whatever its permissions, so only the launcher's own regard for
    // the owner keeps it in place.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    std::ofstream(settings.outputPath) << "someone else's\n";
    ASSERT_EQ(::chown(settings.outputPath.c_str(), 65534, 65534), 0);
    NodeflashLauncher launcher(settings, person, errors);
    launcher.discardOldOutput();
    EXPECT_FALSE(launcher.runNodeflash("exit:0", false, true));
    EXPECT_EQ(launcher.takeOutput(), std::nullopt);
    EXPECT_EQ(readAll(settings.outputPath), "someone else's\n");
}

TEST_F(Launcher, AnOutputFileReplacedWhileItRanIsIgnored) {
    NodeflashLauncher launcher(settings, person, errors);
    // The run must succeed first, or the nullopt below would prove nothing. The replacement is a
    // regular file of the same owner at the same path, so neither path nor owner is enough to
    // accept it.
    ASSERT_TRUE(launcher.runNodeflash("exit:0", false, true));
    fs::remove(settings.outputPath);
    std::ofstream(settings.outputPath) << "Node 9 Expect=forged\n";
    EXPECT_EQ(launcher.takeOutput(), std::nullopt);
    EXPECT_EQ(readAll(settings.outputPath), "Node 9 Expect=forged\n");
}

TEST(NodeflashTimeLimit, ComesFromTheEnvironmentWhenUsable) {
    struct Case {
        const char* value;
        long seconds;
        bool complaint;
    };
    // Whole seconds from 1 to 86400 are accepted; 86401, signs, blanks, trailing letters and a
    // number too big for 64 bits fall back to 600 with a complaint. Unset and empty both mean 600
    // without one.
    const std::vector<Case> cases{
        {nullptr, 600, false}, {"", 600, false},
        {"3", 3, false},       {"86400", 86400, false},
        {"0", 600, true},      {"-5", 600, true},
        {"12x", 600, true},    {"86401", 600, true},
        {" 7", 600, true},     {"99999999999999999999", 600, true},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            ::unsetenv("VARDEX_NODEFLASH_TIMEOUT");
        } else {
            ::setenv("VARDEX_NODEFLASH_TIMEOUT", c.value, 1);
        }
        // A fresh stream for each case keeps an earlier complaint from counting for a later value.
        std::ostringstream errors;
        EXPECT_EQ(nodeflashTimeLimit(errors).count(), c.seconds) << (c.value ? c.value : "unset");
        EXPECT_EQ(!errors.str().empty(), c.complaint);
    }
    ::unsetenv("VARDEX_NODEFLASH_TIMEOUT");
}

}  // namespace
}  // namespace vardex
