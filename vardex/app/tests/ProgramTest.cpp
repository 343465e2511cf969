// The installed program's quick runs: nothing connected, the occupied-port check and a
// manikin waiting in its boot loader. Whole report files compared.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/ExpectedReport.h"
#include "vardex/testing/InstalledVardex.h"

namespace vardex {
namespace {

using namespace vardex::testing;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

Json adult() { return legacyAdult("A000000001", "1.0.0.1"); }

// No bench is started and useRoots() is not called, so these three runs have no manikin to find.
// They differ only in their switches, and each must end with result 1, both as exit status and in
// the report.
TEST(VardexProgram, NothingConnected) {
    InstalledVardex vardex;
    const VardexRun silent = vardex.run({"--silent", "--Info"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.report, expectedReport({.commands = {"--silent", "--Info"}, .result = 1}));
    EXPECT_EQ(silent.err, InstalledVardex::argumentLines({"--silent", "--Info"}) +
                              "vardex: the run ended with \"No Manikins connected\" (exit code 1): no manikin answered "
                              "on a serial port; connect the manikin by its USB cable, switch it on and run vardex "
                              "again. The report is in " +
                              silent.logPath + ".\n");

    // Without a desktop the question is answered with Cancel, and the run says why.
    const VardexRun asked = vardex.run({});
    EXPECT_EQ(asked.status, 1);
    EXPECT_EQ(asked.report, expectedReport({.commands = {}, .result = 1}));
    EXPECT_THAT(asked.err, HasSubstr("Message: No manikin found.  Connect by cable and try again.\n"));
    EXPECT_THAT(asked.err, HasSubstr("the operator's windows need a desktop"));

    // --parallel belongs to the silent pass: elsewhere it is named and changes nothing.
    const VardexRun parallel = vardex.run({"--parallel"});
    EXPECT_EQ(parallel.status, 1);
    EXPECT_EQ(parallel.report, expectedReport({.commands = {"--parallel"}, .result = 1}));
    // StartsWith pins the place of the notice: directly after the argument lines, before the
    // message that no manikin was found.
    EXPECT_THAT(parallel.err, ::testing::StartsWith(InstalledVardex::argumentLines({"--parallel"}) +
                                                    "vardex: --parallel works only with --silent; this run goes on "
                                                    "as without it\n"));
    EXPECT_THAT(parallel.err, HasSubstr("Message: No manikin found.  Connect by cable and try again.\n"));
}

// A computer name that cannot be part of a file name (too long, a line end) no longer loses
// the report: it is kept under a name that can be made, which standard error names.
TEST(VardexProgram, AComputerNameThatCannotBeAFileNameKeepsTheReport) {
    // One computer name and what the run must make of it: namedAfter is the name the report falls
    // back to, shown is how the rejected name is quoted in the message, and why is the reason
    // given in brackets.
    struct Case {
        std::string computer;
        std::string namedAfter;
        std::string shown;
        std::string why;
    };
    // The first name has 300 characters: the report keeps the first 220, while the message quotes
    // only 40 followed by three dots. The second loses its line end in the file name, and the
    // message shows it as a backslash and an n, so the notice stays on one line.
    const std::vector<Case> cases{
        {std::string(300, 'P'), std::string(220, 'P'), std::string(40, 'P') + "...",
         "it is 300 characters long where 220 fit"},
        {"TESTPC\n", "TESTPC", "TESTPC\\n", "it holds a line end or another control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new installation for each case, so that the computer name set for one does not carry
        // over to the next.
        InstalledVardex vardex;
        vardex.useComputerName(c.computer, c.namedAfter);
        const VardexRun run = vardex.run({"--silent"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.report, expectedReport({.commands = {"--silent"}, .result = 1}));
        EXPECT_EQ(run.err, InstalledVardex::argumentLines({"--silent"}) + "vardex: the computer name \"" + c.shown +
                               "\" cannot be part of the report's file name (" + c.why +
                               "), so the report is named after \"" + c.namedAfter +
                               "\" instead; to have it named after the computer, set COMPUTERNAME to a name of at "
                               "most 220 characters without /, line ends or control characters\n"
                               "vardex: the run ended with \"No Manikins connected\" (exit code 1): no manikin "
                               "answered on a serial port; connect the manikin by its USB cable, switch it on and "
                               "run vardex again. The report is in " +
                               run.logPath + ".\n");
    }
}

// The result is checked twice per case, as exit status and inside the report, together with the
// number of occupied ports. One held port beside a free one gives 1 and result 8; a free port
// alone gives 0 and result 9, so success of the check is not exit status 0.
TEST(VardexProgram, TheOccupiedCheck) {
    struct Case {
        const char* name;
        Json manikins;
        std::vector<std::string> switches;
        int occupied;
        int result;
    };
    const std::vector<Case> cases{
        {"one port held", Json::array({adult(), occupied(adult())}), {"--checkManikinsOccupied", "--info"}, 1, 8},
        {"every port free", Json::array({adult()}), {"--checkManikinsOccupied"}, 0, 9},
        // Ports found, none answering: another program holds them.
        {"a silent run finds only a held port", Json::array({occupied(adult())}), {"--silent"}, 1, 8},
    };
    InstalledVardex vardex;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bench lives for one turn of the loop, so the installation shared by the cases has to
        // be pointed at the new one before every run. A bench that fails to start ends the whole
        // test, not just its case.
        const auto bench = startBench(c.manikins);
        ASSERT_TRUE(bench);
        vardex.useRoots(bench->environment());
        const VardexRun run = vardex.run(c.switches);
        EXPECT_EQ(run.status, c.result);
        EXPECT_EQ(run.report, expectedReport({.commands = c.switches, .result = c.result, .occupied = c.occupied}));
    }
}

// The same waiting manikin is met by a silent run and by one that asks. Both reports count it
// under inDfu, but the silent run ends with 7 and the cancelled choice with 2.
TEST(VardexProgram, AManikinInItsBootLoader) {
    InstalledVardex vardex;
    const auto bench = startBench(Json::array({inBootLoader(adult())}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());

    // Even with --force the silent run does not get past the boot loader: the result is still 7.
    const VardexRun silent = vardex.run({"--silent", "--force"});
    EXPECT_EQ(silent.status, 7);
    EXPECT_EQ(silent.report, expectedReport({.commands = {"--silent", "--force"}, .result = 7, .inDfu = 1}));

    // An operator would pick the family; without a desktop the choice is cancelled.
    const VardexRun asked = vardex.run({});
    EXPECT_EQ(asked.status, 2);
    EXPECT_EQ(asked.report, expectedReport({.commands = {}, .result = 2, .inDfu = 1}));
    EXPECT_THAT(asked.err, HasSubstr("Message: One or more manikins were detected to be in programming mode."));
    EXPECT_THAT(asked.err, HasSubstr("Window: Select Manikin Type\n"));
    // The two runs point to a way out, not to each other.
    EXPECT_THAT(silent.err, HasSubstr("run vardex without --silent on a desktop to upgrade it under supervision, or "
                                      "write its image with \"vardexctl dfu-write FILE\"."));
    EXPECT_THAT(asked.err, HasSubstr("every question is answered with Cancel. Start vardex on a desktop. --silent "
                                     "upgrades the manikins on their serial ports without questions; a manikin "
                                     "waiting in its boot loader is upgraded on a desktop or with \"vardexctl "
                                     "dfu-write FILE\".\n"));
    // The closing line has to give the cancelled choice as the cause, since exit code 2 also ends
    // runs that failed for other reasons, such as an unusable temporary folder.
    EXPECT_THAT(asked.err, HasSubstr("(exit code 2): the manikin in its boot loader (DFU mode) was not upgraded: the "
                                     "choice of its type was cancelled; mend that and run vardex again."));
}

// A temporary folder that cannot hold the report or nodeflash's output stops the run before
// any port is opened: an upgraded manikin would have lost its report, a current-generation
// one would have failed at its CAN update.
TEST(VardexProgram, AnUnusableTemporaryFolderStopsTheRunBeforeAnyManikinIsTouched) {
    InstalledVardex vardex;
    const auto bench = startBench(Json::array({adult()}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());
    ASSERT_TRUE(vardex.writeMainBoardFiles());
    // Two ways for a folder to be unusable: a path that exists but is a regular file, and one that
    // is never created. Each must be reported with its own problem text.
    const fs::path file = vardex.work() / "not-a-folder";
    std::ofstream(file) << "x";
    const fs::path missing = vardex.work() / "missing";
    struct Case {
        fs::path folder;
        std::string problem;
    };
    const std::vector<Case> cases{
        {file, "it is not a folder"},
        {missing, "No such file or directory"},
    };
    // No report can be written while the temporary folder is unusable, so the fixture is told not
    // to expect one. The setting holds for all runs of the loop and is turned back on before the
    // last run.
    vardex.expectReport(false);
    for (const Case& c : cases) {
        vardex.useTemporaryFolder(c.folder);
        const VardexRun run = vardex.run({"--silent"});
        EXPECT_EQ(run.status, 2);
        // Exit code 2 alone would not prove the point, as a run without a named firmware file ends
        // with it too. The exact text ties the stop to the folder.
        EXPECT_EQ(run.err, InstalledVardex::argumentLines({"--silent"}) +
                               "vardex: the run ended with \"ERROR: Upgrade failed\" (exit code 2): files cannot be "
                               "written in the temporary folder " +
                               c.folder.string() + ": " + c.problem +
                               "; set TEMP to a folder of your own that has room; no manikin was touched; mend that "
                               "and run vardex again.\n");
        // Not even a port scan.
        EXPECT_EQ(run.out, "");
    }
    vardex.useTemporaryFolder(vardex.temporary());
    vardex.expectReport(true);
    const VardexRun info = vardex.run({"--info", "--silent"});
    EXPECT_EQ(info.status, 5);
    EXPECT_NE(info.report.find("\"Firmware_Version_Current\": \"1.0.0.1\""), std::string::npos) << info.report;
}

// A silent run names the port it skipped, and a missing settings file is named as such.
TEST(VardexProgram, ASilentRunNamesWhatItSkippedAndWhy) {
    InstalledVardex vardex;
    // The order in the array decides the ports: the answering manikin is on ttyACM0, the held one
    // on ttyACM1.
    const auto bench = startBench(Json::array({adult(), occupied(adult())}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());
    const std::string arguments = InstalledVardex::argumentLines({"--silent"});
    // Kept in one string because both runs below must print it word for word, whether the run
    // fails or finds nothing to upgrade.
    const std::string skipped = "vardex: the manikin port " + vardex.port("ttyACM1") +
                                " is held by another program or did not answer, so it was skipped; close the program "
                                "that uses it (or unplug the manikin and plug it in again) and run vardex again\n";
    const std::string noSettings = "there is no update.ini in the working folder " + vardex.work().string();

    const VardexRun failed = vardex.run({"--silent"});
    EXPECT_EQ(failed.status, 2);
    // The order matters here: the arguments, the manikin that failed, the skipped port, then the
    // closing notice. The missing settings file is named twice, once for the manikin and once as
    // the cause of the failed run.
    EXPECT_EQ(failed.err, arguments + "vardex: No firmware file is named for the manikin A000000001 on " +
                              vardex.port("ttyACM0") + ": " + noSettings +
                              "; the manikin was not touched. Put the lines VA=<firmware file> and VAVER=<its version> "
                              "into update.ini in the working folder.\n" +
                              skipped +
                              upgradeFailedNotice(failed, "no firmware file is named for the manikin A000000001 on " +
                                                              vardex.port("ttyACM0") + ": " + noSettings));

    vardex.writeSettings("VAVER=1.0.0.1\n");
    const VardexRun upToDate = vardex.run({"--silent"});
    EXPECT_EQ(upToDate.status, 4);
    EXPECT_EQ(upToDate.err, arguments + skipped);
}

// update.ini saved with a byte order mark reads as without one; a control character in a
// serial number is escaped, so that the whole report stays valid JSON.
TEST(VardexProgram, AByteOrderMarkAndAControlCharacterInTheSerialNumber) {
    InstalledVardex vardex;
    // The literal is split because a \x escape takes in every hexadecimal digit after it: written
    // in one piece, the zeros and the 1 would become part of the escape.
    const std::string serial =
        "A\x1b"
        "00000001";
    const auto bench = startBench(Json::array({legacyAdult(serial, "2.0.0.5")}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());
    ASSERT_TRUE(vardex.writeMainBoardFiles());
    vardex.writeSettings("\xEF\xBB\xBFVAVER=2.0.0.5\r\nVA=adult.dfu\r\n");
    const VardexRun run = vardex.run({"--silent"});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.report,
              expectedReport({.commands = {"--silent"}, .manikins = {{40, serial, "2.0.0.5", 4}}, .result = 4}));
    EXPECT_THAT(run.report, HasSubstr("\"SerialNumber\": \"A\\u001b00000001\","));
    // With false as the third argument, malformed JSON gives a discarded value instead of an
    // exception, so the check that follows has to come before the report is indexed. The last
    // comparison shows that the escaped serial number reads back as the original one.
    const Json parsed = Json::parse(run.report, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["Manikins"][0]["SerialNumber"], serial);
}

}  // namespace
}  // namespace vardex
