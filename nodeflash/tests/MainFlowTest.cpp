/*
 * Drives the program's whole flow, from argument list to exit status, with a scripted tool in
 * place of a real CAN bus. A test scripts the tool's answers by exact command line, writes
 * firmware files into a temporary folder and calls run(), then compares the captured output and
 * error text and, in many cases, the recorded tool calls. Answers and files have to be in place
 * before run(), since the flow reads them while it works. One fixture's console and tool gather
 * text and calls over several runs, so a test that runs twice sees both.
 */
#include <gtest/gtest.h>

#include "BusmateTool.h"
#include "CapturedConsole.h"
#include "NodeUpdater.h"
#include "Nodeflash.h"
#include "Options.h"
#include "ScriptedTool.h"
#include "TempFolder.h"
#include "ToolDocuments.h"

namespace nodeflash {
namespace {

using namespace testing;

// Title line and build line in one. The build line repeats the three BuildInfo values given in
// run(), so the two places have to change together.
const std::string kHead =
    "Vivax manikins CAN module updater\n"
    "Built using GNU 12.2.0 from sha1 0123456789abcdef0123456789abcdef01234567 at 2026-01-02 03:04:05 UTC\n";
// Five backspaces, the width of a percentage such as "100 %" or " 50 %". The progress display
// first prints five blanks, then steps back over the last field before it writes the next, so
// expected texts alternate kBack with five-character fields.
const std::string kBack = "\b\b\b\b\b";

// Holds the temporary folders, the scripted tool and the captured console for one test, with
// helpers that script the tool's replies. The helpers build command lines for port 3, so a test
// that uses them has to run with "-p 3"; for another port the answers are scripted by hand, as
// PortPathsArePassedOn does.
class NodeflashMainFlowTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the tool and the semaphore folder object
    // receive this path before the directory exists. It has to exist by the time a test calls
    // run() or checks the folder's contents.
    NodeflashMainFlowTest() { std::filesystem::create_directories(semaphorePath()); }

    std::filesystem::path semaphorePath() const { return root.path() / "shm"; }

    // Builds new surroundings for each call but hands in the same fixture members, so console text
    // and recorded calls add up when a test runs the program more than once.
    int run(std::vector<std::string_view> arguments) {
        Surroundings surroundings{
            tool, semaphores, firmware,
            BuildInfo{"GNU 12.2.0", "0123456789abcdef0123456789abcdef01234567", "2026-01-02 03:04:05 UTC"}, console};
        return runNodeflash(arguments, surroundings);
    }

    // Scripts both discovery queries: --discover answers with the nodes in their boot loader,
    // --discoverapp with those running their application. The flow asks in that order, and each
    // list gives one of the "Modules in ..." counts.
    void discovery(const std::vector<std::string>& boot, const std::vector<std::string>& application) {
        tool.answer("--discover --port=3", devicesDocument(boot));
        tool.answer("--discoverapp --port=3", devicesDocument(application));
    }

    // Scripts the four queries made about one node. Module 3 is the library and module 2 the
    // application for versions, while config entry 8 holds the library id and entry 4 the
    // application id. The parameters take the application id before the library id but the library
    // version before the application version, so node("5", "42", "7", "1.0", "2.0") means
    // application 42 at 2.0 and library 7 at 1.0.
    void node(const std::string& id, const std::string& applicationId, const std::string& libraryId,
              const std::string& libraryVersion, const std::string& applicationVersion) {
        tool.answer("-v -n" + id + " --loadmodule=3 --port=3", versionDocument(id, "3", libraryVersion));
        tool.answer("-v -n" + id + " --loadmodule=2 --port=3", versionDocument(id, "2", applicationVersion));
        tool.answer("-r4 -n" + id + " --port=3", configDocument(id, "4", applicationId));
        tool.answer("-r8 -n" + id + " --port=3", configDocument(id, "8", libraryId));
    }

    void enterBoot(const std::string& id, const std::string& document) {
        tool.answer("--enterboot -n" + id + " --port=3", document);
    }
    void enterApp(const std::string& id, const std::string& document) {
        tool.answer("--enterapp -n" + id + " --port=3", document);
    }
    // Scripts a download as a list of output lines. The folder text is joined to the file name as
    // it stands, and the command uses the short -u form, so a file name containing an equals sign
    // needs its own scripted command.
    void download(const std::string& file, const std::string& id, const std::string& module,
                  std::vector<std::string> lines) {
        tool.progress("-u" + firmwareRoot.folder() + file + " -n" + id + " --loadmodule=" + module + " --port=3",
                      std::move(lines));
    }

    // The two folders come first because the members below take their paths from them. Members are
    // built in declaration order and destroyed in reverse, so the folders also outlive their
    // users.
    TempFolder root;
    TempFolder firmwareRoot;
    ScriptedTool tool{semaphorePath()};
    SemaphoreFolder semaphores{semaphorePath().string(), {}};
    // Built before a test writes its first file, so the folder's contents have to be looked up
    // during the run and not at construction.
    FirmwareFolder firmware{firmwareRoot.folder()};
    CapturedConsole console;
};

TEST_F(NodeflashMainFlowTest, WithoutPortOnlyTitleAndBuildLine) {
    EXPECT_EQ(run({}), 0);
    // The version option wins here even though a port and -i are given: no tool call is made.
    EXPECT_EQ(run({"-v", "-p", "3", "-i"}), 0);
    // Port 0 counts as no port, so -f has nothing to act on and the run ends after the build line.
    EXPECT_EQ(run({"-p=0", "-f"}), 0);
    EXPECT_EQ(console.standardOutput(), kHead + kHead + kHead);
    EXPECT_EQ(console.standardError(), "");
    EXPECT_TRUE(tool.calls().empty());
}

TEST_F(NodeflashMainFlowTest, MalformedOptionStopsAfterTheTitle) {
    // The valid options around the bad one have no effect. Status 2 is returned before the build
    // line is printed, and the usage text goes to standard error; with --help the same text goes
    // to standard output and the status is 0.
    EXPECT_EQ(run({"-i", "--bogus", "-p", "3"}), 2);
    EXPECT_EQ(console.standardOutput(), "Vivax manikins CAN module updater\n");
    EXPECT_EQ(console.standardError(), "Error: unknown option '--bogus'\n" + usageText());
    EXPECT_TRUE(tool.calls().empty());
}

TEST_F(NodeflashMainFlowTest, HelpEndsWithStatusZero) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(console.standardOutput(), "Vivax manikins CAN module updater\n" + usageText());
}

TEST_F(NodeflashMainFlowTest, InformationLinesUpdateNothing) {
    discovery({"8"}, {"5", "6"});
    // A node in its boot loader may report empty versions. Its lines still appear, with an empty
    // Ver field, and any file version counts as expected.
    node("8", "50", "7", "", "");
    node("5", "42", "7", "1.0", "2.0");
    node("6", "43", "7", "1.1", "2.0");
    // The leading part of a file name ties it to a node: 42_app.bin serves application id 42, and
    // 7_canlib_v1 serves library id 7, which the listing shows as 7_canlib.
    firmwareRoot.write("42_app.bin", firmwareFile("2.1"));
    firmwareRoot.write("43_app.bin", firmwareFile("2.0"));
    firmwareRoot.write("50_boot.bin", firmwareFile("1.0"));
    firmwareRoot.write("7_canlib_v1", firmwareFile("1.1"));

    EXPECT_EQ(run({"-i", "-p", "3"}), 0);
    // Boot mode nodes are listed before application mode nodes, and a node's library before its
    // application. Expect appears where a file would be written: node 5 has library 1.0 against
    // file 1.1 and gets it, while node 6 already has 1.1 and does not.
    EXPECT_EQ(console.standardOutput(), kHead +
                                            "Detecting modules to upgrade...\n"
                                            "Modules in boot mode: 1\n"
                                            "Modules in app mode: 2\n"
                                            "Node=8\tAppId=7_canlib\tVer=\tExpect=1.1\n"
                                            "Node=8\tAppId=50\tVer=\tExpect=1.0\n"
                                            "Node=5\tAppId=7_canlib\tVer=1.0\tExpect=1.1\n"
                                            "Node=5\tAppId=42\tVer=2.0\tExpect=2.1\n"
                                            "Node=6\tAppId=7_canlib\tVer=1.1\n"
                                            "Node=6\tAppId=43\tVer=2.0\n");
    EXPECT_EQ(console.standardError(), "");
    // Listing has to leave the nodes as they are, so no recorded call may switch a node's mode or
    // start a download.
    for (const std::string& call : tool.calls()) {
        EXPECT_EQ(call.find("--enter"), std::string::npos) << call;
        EXPECT_EQ(call.find("-u"), std::string::npos) << call;
    }
    EXPECT_EQ(tool.uncleanStarts(), 0);
}

TEST_F(NodeflashMainFlowTest, LibraryUpdateInvalidatesAndOneFailureIsCounted) {
    discovery({}, {"5", "6"});
    // The application file for node 5 has the node's own version, 2.0, and would be left out by
    // itself. It is written because the library update before it invalidates the application.
    node("5", "42", "7", "1.0", "2.0");
    // Library id 9 has no file, so node 6 gets just its application, without an invalidate call.
    node("6", "43", "9", "1.0", "2.0");
    firmwareRoot.write("7_canlib_v2", firmwareFile("1.1"));
    firmwareRoot.write("42_app", firmwareFile("2.0"));
    firmwareRoot.write("43_app", firmwareFile("2.1"));
    enterBoot("5", enterDocument("boot"));
    enterBoot("6", enterDocument("boot"));
    // The invalidate step reports failure on purpose: the library download follows all the same
    // and the node does not count as failed.
    tool.answer("--invalidate-app-and-lib -n5 --port=3", invalidateDocument("failure"));
    // The empty last line is shown as "  0 %", which is why expected texts end with that field
    // after "100 %". The 100 seen earlier still makes the download a success.
    download("7_canlib_v2", "5", "3", {"{ \"update\" : 0 }", "{ \"update\" : 50 }", "{ \"update\" : 100 }", ""});
    download("42_app", "5", "2", {"{ \"update\" : 100 }", ""});
    // Progress stops at 99, so the download counts as not completed although the tool itself ended
    // normally. This is the one failure behind exit status 1; the other two downloads give
    // "Modules updated: 2".
    download("43_app", "6", "2", {"{ \"update\" : 10 }", "{ \"update\" : 99 }", ""});
    enterApp("5", enterDocument("application"));
    enterApp("6", enterDocument("application"));

    EXPECT_EQ(run({"-p", "3"}), 1);
    EXPECT_EQ(console.standardOutput(),
              kHead + "Detecting modules to upgrade...\nModules in boot mode: 0\nModules in app mode: 2\n" +
                  "Updating node 5 (Ver. 1.0) with 7_canlib_v2 (Ver. 1.1)...     " + kBack + "  0 %" + kBack + " 50 %" +
                  kBack + "100 %" + kBack + "  0 %" + kBack + "Success!\n" +
                  "Updating node 5 (Ver. 2.0) with 42_app (Ver. 2.0)...     " + kBack + "100 %" + kBack + "  0 %" +
                  kBack + "Success!\n" + "Updating node 6 (Ver. 2.0) with 43_app (Ver. 2.1)...     " + kBack + " 10 %" +
                  kBack + " 99 %" + kBack + "  0 %" + kBack + "Failed to update!\n" + "Modules updated: 2\n");
    EXPECT_EQ(console.standardError(),
              "Error: node 6 was not updated with 43_app: the download was not completed; check that the manikin "
              "is connected and switched on, then run vardex again\n");
    // Order matters here: boot loader, invalidate, library, then application, because the library
    // step makes the old application unusable. Nodes return to their applications after the last
    // download, once per attempted file, which is why node 5 appears twice and node 6 once.
    const std::vector<std::string> expectedTail = {
        "--enterboot -n5 --port=3",
        "--invalidate-app-and-lib -n5 --port=3",
        "-u" + firmwareRoot.folder() + "7_canlib_v2 -n5 --loadmodule=3 --port=3",
        "--enterboot -n5 --port=3",
        "-u" + firmwareRoot.folder() + "42_app -n5 --loadmodule=2 --port=3",
        "--enterboot -n6 --port=3",
        "-u" + firmwareRoot.folder() + "43_app -n6 --loadmodule=2 --port=3",
        "--enterapp -n5 --port=3",
        "--enterapp -n5 --port=3",
        "--enterapp -n6 --port=3",
    };
    // Stops the test when too few calls were recorded; otherwise the subtraction from end() below
    // would point before the first element.
    ASSERT_GE(tool.calls().size(), expectedTail.size());
    EXPECT_EQ(std::vector<std::string>(tool.calls().end() - static_cast<long>(expectedTail.size()), tool.calls().end()),
              expectedTail);
    EXPECT_EQ(tool.uncleanStarts(), 0);
}

TEST_F(NodeflashMainFlowTest, BootModeNodesAreForcedAndRefusalsAreCounted) {
    discovery({"8"}, {"5"});
    // Node 8 and its file are both at 1.0, yet the file is written: a node found in its boot
    // loader is updated whatever its version.
    node("8", "50", "7", "1.0", "1.0");
    node("5", "42", "9", "1.0", "1.0");
    firmwareRoot.write("50_same", firmwareFile("1.0"));
    firmwareRoot.write("42_new", firmwareFile("1.1"));
    enterBoot("8", enterDocument("boot"));
    download("50_same", "8", "2", {"{ \"update\" : 100 }", ""});
    // A node that refuses its boot loader gets no download, but it counts as a failure and the run
    // goes on to the closing step.
    enterBoot("5", refusedEnterDocument("32", "5"));
    enterApp("8", enterDocument("boot"));  // stays in its boot loader: a failure
    enterApp("5", enterDocument("application"));

    // Here 2 is a count, one refusal plus one node that did not return to its application. Errors
    // that stop a run also give 2, so the status alone does not tell them apart.
    EXPECT_EQ(run({"-p", "3"}), 2);
    EXPECT_EQ(console.standardOutput(),
              kHead + "Detecting modules to upgrade...\nModules in boot mode: 1\nModules in app mode: 1\n" +
                  "Updating node 8 (Ver. 1.0) with 50_same (Ver. 1.0)...     " + kBack + "100 %" + kBack + "  0 %" +
                  kBack + "Success!\n" + "Modules updated: 1\n");
    EXPECT_EQ(console.standardError(),
              "Not updating node 5 with 42_new: the node did not enter its boot loader; check the node, then run "
              "vardex again\n"
              "Error: node 8 did not confirm its return to its application and may be left in its boot loader; "
              "check that the manikin is connected and switched on, then run vardex again\n");
}

TEST_F(NodeflashMainFlowTest, FileNamesWithEqualsSignsUseTheLongUpdateOption) {
    discovery({}, {"5"});
    node("5", "42", "9", "1.0", "1.0");
    // The equals sign in the name makes the flow choose --update= over -u, so the command is
    // scripted by hand instead of through download().
    firmwareRoot.write("42_a=b", firmwareFile("1.1"));
    enterBoot("5", enterDocument("boot"));
    tool.progress("--update=" + firmwareRoot.folder() + "42_a=b -n5 --loadmodule=2 --port=3",
                  {"{ \"update\" : 100 }", ""});
    enterApp("5", enterDocument("application"));
    EXPECT_EQ(run({"-p", "3"}), 0);
    EXPECT_NE(console.standardOutput().find("Success!\nModules updated: 1\n"), std::string::npos);
}

// A download may take as long as its image needs at the line's pace: a minute and a
// millisecond a byte, never less than the 5 minutes of every other run.
TEST_F(NodeflashMainFlowTest, ADownloadsTimeLimitComesFromItsImagesSize) {
    discovery({}, {"5", "6"});
    node("5", "42", "9", "1.0", "1.0");
    node("6", "43", "9", "1.0", "1.0");
    firmwareRoot.write("42_small", firmwareFile("1.1"));
    // Header and data together make 600,000 bytes: 38 of header and 599,962 of data.
    firmwareRoot.write("43_large", firmwareFile("1.1", std::string(600'000 - 38, 'x')));
    enterBoot("5", enterDocument("boot"));
    enterBoot("6", enterDocument("boot"));
    download("42_small", "5", "2", {"{ \"update\" : 100 }", ""});
    download("43_large", "6", "2", {"{ \"update\" : 100 }", ""});
    enterApp("5", enterDocument("application"));
    enterApp("6", enterDocument("application"));
    EXPECT_EQ(run({"-p", "3"}), 0);
    // The small file would need little more than a minute and is raised to 5 minutes. The large
    // one gets 60 s plus 600,000 ms, so 660 s. The two rules meet at 240,000 bytes, where 60 s +
    // 240 s is exactly 5 minutes.
    EXPECT_EQ(tool.streamLimits(),
              (std::vector<std::chrono::milliseconds>{std::chrono::minutes(5), std::chrono::seconds(60 + 600)}));
}

TEST_F(NodeflashMainFlowTest, ToolFailureDuringDiscoveryStopsWithStatusTwo) {
    tool.answer("--discover --port=3", devicesDocument({}));
    // The first query succeeds and its count is printed; the second fails, so its count is missing
    // from the output and the run ends with 2. The semaphore folder has to be empty even after
    // this early end.
    tool.fail("--discoverapp --port=3");
    EXPECT_EQ(run({"-p", "3"}), 2);
    EXPECT_EQ(console.standardOutput(), kHead + "Detecting modules to upgrade...\nModules in boot mode: 0\n");
    EXPECT_EQ(console.standardError(), "Error: tool ended with exit status 1\n");
    EXPECT_TRUE(std::filesystem::is_empty(semaphorePath()));
}

TEST_F(NodeflashMainFlowTest, UndecodableAnswerStopsWithStatusTwo) {
    discovery({}, {"5"});
    // The quote inside the version breaks the answer's document. Both counts are already printed
    // by then, because versions are read after discovery, and the error ends even a listing run
    // with status 2.
    tool.answer("-v -n5 --loadmodule=3 --port=3", versionDocument("5", "3", "1.0\"x"));
    EXPECT_EQ(run({"-i", "-p", "3"}), 2);
    EXPECT_EQ(console.standardOutput(),
              kHead + "Detecting modules to upgrade...\nModules in boot mode: 0\nModules in app mode: 1\n");
    EXPECT_NE(console.standardError().find("does not decode"), std::string::npos);
}

TEST_F(NodeflashMainFlowTest, PortPathsArePassedOn) {
    tool.answer("--discover --port=/dev/ttyACM0", devicesDocument({}));
    tool.answer("--discoverapp --port=/dev/ttyACM0", devicesDocument({}));
    EXPECT_EQ(run({"-p", "/dev/ttyACM0"}), 0);
    EXPECT_EQ(console.standardOutput(), kHead +
                                            "Detecting modules to upgrade...\nModules in boot mode: 0\n"
                                            "Modules in app mode: 0\nModules updated: 0\n");
}

// Standard output keeps to the fixed lines; a file of another version that is passed over
// is named on standard error, and a file as current as the node is not mentioned at all.
TEST_F(NodeflashMainFlowTest, FilesPassedOverAreNamedOnStandardErrorAndCurrentOnesNotAtAll) {
    discovery({}, {"5", "6"});
    // The node's application is at 2.1, and the three files cover each outcome: 2.0 is passed over
    // and named, 2.2 is written, and 2.1 is equal and goes unmentioned.
    node("5", "42", "7", "1.0", "2.1");
    // Versions are compared as text, so "2.0" is not newer than "garbage" because '2' sorts before
    // 'g'. By the same rule "1.10" is older than "1.9".
    node("6", "43", "9", "1.0", "garbage");
    firmwareRoot.write("42_a", firmwareFile("2.0"));
    firmwareRoot.write("42_b", firmwareFile("2.2"));
    firmwareRoot.write("42_c", firmwareFile("2.1"));
    firmwareRoot.write("43_x", firmwareFile("2.0"));
    enterBoot("5", enterDocument("boot"));
    download("42_b", "5", "2", {"{ \"update\" : 100 }", ""});
    enterApp("5", enterDocument("application"));

    // Files passed over for their version are not failures, so the status stays 0; a damaged file,
    // by contrast, is counted.
    EXPECT_EQ(run({"-p", "3"}), 0);
    const std::string rule = " (versions compare character by character); use -f to write it anyway\n";
    EXPECT_EQ(console.standardOutput(),
              kHead + "Detecting modules to upgrade...\nModules in boot mode: 0\nModules in app mode: 2\n" +
                  "Updating node 5 (Ver. 2.1) with 42_b (Ver. 2.2)...     " + kBack + "100 %" + kBack + "  0 %" +
                  kBack + "Success!\nModules updated: 1\n");
    EXPECT_EQ(console.standardError(),
              "Not updating node 5 with 42_a: its version \"2.0\" is not newer than the node's \"2.1\"" + rule +
                  "Not updating node 6 with 43_x: its version \"2.0\" is not newer than the node's \"garbage\"" + rule);
}

TEST_F(NodeflashMainFlowTest, AFileShorterThanItsHeaderSaysIsRefusedBeforeTheNodeIsTouched) {
    discovery({}, {"5", "6"});
    node("5", "42", "7", "1.0", "1.0");
    node("6", "43", "9", "1.0", "1.0");
    // The header announces 100 bytes of data but 10 follow, so the file has 38 + 10 = 48 bytes
    // where 138 are needed.
    firmwareRoot.write("42_cut", firmwareFile("2.0", std::string(10, 'd'), 100));
    firmwareRoot.write("43_whole", firmwareFile("2.0", std::string(100, 'd')));
    enterBoot("6", enterDocument("boot"));
    download("43_whole", "6", "2", {"{ \"update\" : 100 }", ""});
    enterApp("5", enterDocument("application"));
    enterApp("6", enterDocument("application"));

    EXPECT_EQ(run({"-p", "3"}), 1);
    EXPECT_EQ(console.standardOutput(),
              kHead + "Detecting modules to upgrade...\nModules in boot mode: 0\nModules in app mode: 2\n" +
                  "Updating node 6 (Ver. 1.0) with 43_whole (Ver. 2.0)...     " + kBack + "100 %" + kBack + "  0 %" +
                  kBack + "Success!\nModules updated: 1\n");
    EXPECT_EQ(console.standardError(),
              "Not updating node 5 with 42_cut: the file has 48 bytes, fewer than the 138 its header announces "
              "(38 of header and 100 bytes of firmware data); replace it with a complete firmware file\n");
    // The length check comes before the boot loader request, so a damaged file leaves node 5 in
    // its application. The refusal adds one to the status and the next node is still updated.
    for (const std::string& call : tool.calls()) {
        EXPECT_EQ(call.find("--enterboot -n5"), std::string::npos) << call;
    }
    EXPECT_EQ(tool.calls().back(), "--enterapp -n6 --port=3");
}

TEST_F(NodeflashMainFlowTest, RefusedFilesAreNeitherWrittenNorTouchTheNode) {
    struct Case {
        std::string bytes;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "the file is empty"},
        {firmwareFile("2.0").substr(0, 20), "the file has 20 bytes, not even the 38 of a whole header"},
        {firmwareFile("2.0", ""), "its header announces no firmware data (DataBlobSize 0)"},
        {firmwareFile("2.0", "x", 2),
         "the file has 39 bytes, fewer than the 40 its header announces (38 of header "
         "and 2 bytes of firmware data)"},
        {firmwareFile("2.0", "x", 0xFFFFFFFF),
         "the file has 39 bytes, fewer than the 4294967333 its header "
         "announces (38 of header and 4294967295 bytes of firmware data)"},
    };
    BusmateTool busmate(tool, semaphores, "3");
    NodeUpdater updater(busmate, console, firmware);
    for (const Case& test : cases) {
        firmwareRoot.write("42_file", test.bytes);
        const DeviceToUpdate candidate{"5", "42", "2", "1.0", "2.0", "42_file"};
        // Standard error keeps growing over the cases, so the text before the call is remembered
        // and just the new part is compared.
        const std::string before = console.standardError();
        auto updated = updater.updateDevice(candidate);
        // A refused file is a normal result holding false, not an error, which lets a run carry on
        // with other files.
        ASSERT_TRUE(updated) << updated.error().message;
        EXPECT_FALSE(*updated);
        EXPECT_EQ(console.standardOutput(), "");
        EXPECT_EQ(console.standardError().substr(before.size()),
                  "Not updating node 5 with 42_file: " + test.reason + "; replace it with a complete firmware file\n");
    }
    EXPECT_TRUE(tool.calls().empty());
    // A file that is long enough goes on to the node.
    firmwareRoot.write("42_file", firmwareFile("2.0", "xy", 2));
    // No answer is scripted for --enterboot, so the result is an error this time. The recorded
    // call shows that the file passed its checks and that the node was approached.
    EXPECT_FALSE(updater.updateDevice({"5", "42", "2", "1.0", "2.0", "42_file"}));
    EXPECT_EQ(tool.calls(), std::vector<std::string>{"--enterboot -n5 --port=3"});
}

TEST_F(NodeflashMainFlowTest, APortTheToolCannotOpenStopsTheRunWithTheToolsOwnText) {
    // The error line stands before a valid but empty device list. Reading the list alone would
    // look like a bus without nodes and end in success, so the leading text has to stop the run.
    tool.answer("--discover --port=3", "Error opening /dev/ttyS2: Permission denied\n" + devicesDocument({}),
                "cmd-busmate: /dev/ttyS2 exists but cannot be opened: no rights\n");
    EXPECT_EQ(run({"-p", "3"}), 2);
    EXPECT_EQ(console.standardOutput(), kHead + "Detecting modules to upgrade...\n");
    EXPECT_EQ(console.standardError(),
              "Error: cmd-busmate could not use the port 3 (Error opening /dev/ttyS2: Permission denied); "
              "check that the manikin is connected and switched on and that -p names its port (a COM number, or a "
              "device path such as /dev/ttyACM0)\n"
              "  it reported: cmd-busmate: /dev/ttyS2 exists but cannot be opened: no rights\n");
}

TEST_F(NodeflashMainFlowTest, AnInterruptedDownloadClosesItsLineAndStopsTheRun) {
    discovery({}, {"5"});
    node("5", "42", "7", "1.0", "1.0");
    firmwareRoot.write("42_app", firmwareFile("2.0"));
    enterBoot("5", enterDocument("boot"));
    tool.interruptedProgress("-u" + firmwareRoot.folder() + "42_app -n5 --loadmodule=2 --port=3",
                             {"{ \"update\" : 10 }"});
    // An interruption ends the run at once: the open progress line is closed with "Failed to
    // update!", no total is printed and no return to the application is requested. No "  0 %"
    // appears because the empty last line did not arrive.
    EXPECT_EQ(run({"-p", "3"}), 2);
    EXPECT_EQ(console.standardOutput(),
              kHead + "Detecting modules to upgrade...\nModules in boot mode: 0\nModules in app mode: 1\n" +
                  "Updating node 5 (Ver. 1.0) with 42_app (Ver. 2.0)...     " + kBack + " 10 %" + kBack +
                  "Failed to update!\n");
    EXPECT_EQ(console.standardError(),
              "Error: nodeflash was asked to end (SIGTERM) while the tool ran; run vardex again to finish\n");
    EXPECT_EQ(tool.uncleanStarts(), 0);
}

// POSIX passes on just the low 8 bits of an exit status, so 256 failures would read as 0, which is
// success. Counts above 255 are therefore held at 255.
TEST(NodeflashExitStatus, FailureCountsNeverWrapToSuccess) {
    EXPECT_EQ(exitStatusForFailures(0), 0);
    EXPECT_EQ(exitStatusForFailures(3), 3);
    EXPECT_EQ(exitStatusForFailures(255), 255);
    EXPECT_EQ(exitStatusForFailures(256), 255);
    EXPECT_EQ(exitStatusForFailures(100000), 255);
}

}  // namespace
}  // namespace nodeflash
