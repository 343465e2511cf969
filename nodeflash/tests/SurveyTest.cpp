/*
 * Checks which firmware files Survey proposes for which nodes, with a scripted tool in place of
 * the real one. A test scripts the tool's answers for each node, writes firmware files into a
 * temporary folder and runs the survey through a real BusmateTool. The candidates are then
 * compared as lines of text, order included. The scripted tool also records its calls, so the
 * number and order of tool runs can be checked.
 */
#include <gtest/gtest.h>

#include <optional>

#include "BusmateTool.h"
#include "ScriptedTool.h"
#include "Survey.h"
#include "TempFolder.h"
#include "ToolDocuments.h"

namespace nodeflash {
namespace {

using namespace testing;

// What one scripted node reports: its ids, as answers to -r4 (application) and -r8 (library), and
// its two versions.
struct NodeScript {
    std::string node;
    std::string applicationId;
    std::string libraryId;
    std::optional<std::string> libraryVersion;  // nothing: the node gives no version
    std::optional<std::string> applicationVersion;
};

// Holds the scripted tool and the folders for a test. These last for the whole test, so answers,
// files and recorded calls add up over several surveys.
class NodeflashSurveyTest : public ::testing::Test {
protected:
    NodeflashSurveyTest() { std::filesystem::create_directories(semaphorePath()); }

    std::filesystem::path semaphorePath() const { return root.path() / "shm"; }

    // Registers the four different command lines a survey sends for one node. They must match the
    // real ones to the character, for example "-v -n5 --loadmodule=3 --port=3".
    void script(const NodeScript& node) {
        const std::string port = " --port=3";
        // An absent version is answered with an empty response list, not with an object that holds
        // an empty version.
        auto version = [&](const std::string& module, const std::optional<std::string>& text) {
            tool.answer("-v -n" + node.node + " --loadmodule=" + module + port,
                        text ? versionDocument(node.node, module, *text) : noVersionDocument());
        };
        // Load module 3 is the library and 2 the application, the same numbers that appear in the
        // candidates.
        version("3", node.libraryVersion);
        version("2", node.applicationVersion);
        tool.answer("-r4 -n" + node.node + port, configDocument(node.node, "4", node.applicationId));
        tool.answer("-r8 -n" + node.node + port, configDocument(node.node, "8", node.libraryId));
    }

    Expected<std::vector<DeviceToUpdate>> survey(const std::vector<std::string>& nodes, bool forced) {
        // The "3" must agree with the port written into the command lines in script(), or no
        // scripted answer would fit.
        BusmateTool busmate(tool, semaphores, "3");
        Survey survey(busmate, firmware);
        return survey.findDevicesToUpdate(nodes, forced);
    }

    // The (file name, node version, file version) of every candidate.
    static std::vector<std::string> summary(const std::vector<DeviceToUpdate>& candidates) {
        std::vector<std::string> lines;
        for (const DeviceToUpdate& candidate : candidates) {
            // One line per candidate, such as "5 42 2 42_a 1.2.3->1.2.4": node, id, load module,
            // file, then the node's version and the file's. A library has an id such as
            // "7_canlib".
            lines.push_back(candidate.nodeID + " " + candidate.appID + " " + candidate.LoadModule + " " +
                            candidate.fileName + " " + candidate.versionString + "->" + candidate.versionStringFile);
        }
        return lines;
    }

    // Must stay ahead of tool and semaphores: members are initialized in the order of declaration,
    // and both call semaphorePath(), which reads root.
    TempFolder root;
    TempFolder firmwareRoot;
    ScriptedTool tool{semaphorePath()};
    // An empty lock list, so clearing concerns just the folder.
    SemaphoreFolder semaphores{semaphorePath().string(), {}};
    FirmwareFolder firmware{firmwareRoot.folder()};
};

TEST_F(NodeflashSurveyTest, VersionOrderDecidesUnlessForced) {
    script({"5", "42", "7", "1.0", "1.2.3"});
    firmwareRoot.write("42_a", firmwareFile("1.2.4"));
    firmwareRoot.write("42_b", firmwareFile("1.2.3"));
    // Not a candidate against 1.2.3 unless forced, although 1.2.4 is. Compared as text, "1.2.10"
    // sorts before "1.2.3", because '1' comes before '3' at the fifth character.
    firmwareRoot.write("42_c", firmwareFile("1.2.10"));
    firmwareRoot.write("7_canlib_old", firmwareFile("0.9"));

    auto normal = survey({"5"}, false);
    ASSERT_TRUE(normal) << normal.error().message;
    EXPECT_EQ(summary(*normal), std::vector<std::string>{"5 42 2 42_a 1.2.3->1.2.4"});

    auto forced = survey({"5"}, true);
    ASSERT_TRUE(forced) << forced.error().message;
    // Forcing takes the older library (0.9) and the equal application (1.2.3) too. The library
    // comes before the applications, and files follow in name order.
    EXPECT_EQ(summary(*forced),
              (std::vector<std::string>{"5 7_canlib 3 7_canlib_old 1.0->0.9", "5 42 2 42_a 1.2.3->1.2.4",
                                        "5 42 2 42_b 1.2.3->1.2.3", "5 42 2 42_c 1.2.3->1.2.10"}));
}

TEST_F(NodeflashSurveyTest, NewerLibraryPullsInTheApplication) {
    script({"5", "42", "7", "1.0", "2.0"});
    script({"6", "43", "7", "1.0", "2.0"});
    firmwareRoot.write("42_app", firmwareFile("2.0"));
    firmwareRoot.write("43_app", firmwareFile("2.0"));
    firmwareRoot.write("7_canlib_", firmwareFile("1.1"));

    auto candidates = survey({"5", "6"}, false);
    ASSERT_TRUE(candidates) << candidates.error().message;
    // The applications are at 2.0 on both sides and would not be listed on their own; the library
    // going from 1.0 to 1.1 brings them in. On each node the library comes first.
    EXPECT_EQ(summary(*candidates),
              (std::vector<std::string>{"5 7_canlib 3 7_canlib_ 1.0->1.1", "5 42 2 42_app 2.0->2.0",
                                        "6 7_canlib 3 7_canlib_ 1.0->1.1", "6 43 2 43_app 2.0->2.0"}));
}

TEST_F(NodeflashSurveyTest, SeveralFilesPerPartInNameOrderAndLibraryFilesAreNotApplications) {
    // Application and library share the id 12, so the number alone cannot tell their files apart.
    script({"9", "12", "12", "3.0", "1.0"});
    firmwareRoot.write("12_z", firmwareFile("1.5"));
    // The space and the shell characters must come through unchanged in the candidate's file name.
    firmwareRoot.write("12_a b;$(x)", firmwareFile("1.1"));
    // Older than the node's library (3.0) but newer than its application (1.0), so it would show
    // up in the list if it were taken for an application.
    firmwareRoot.write("12_canlib_new", firmwareFile("2.0"));
    // Starts with the digits 12 but belongs to id 120, so the id has to match up to the
    // underscore.
    firmwareRoot.write("120_other", firmwareFile("9.9"));

    auto candidates = survey({"9"}, false);
    ASSERT_TRUE(candidates) << candidates.error().message;
    EXPECT_EQ(summary(*candidates), (std::vector<std::string>{"9 12 2 12_a b;$(x) 1.0->1.1", "9 12 2 12_z 1.0->1.5"}));
}

TEST_F(NodeflashSurveyTest, EmptyVersionAnswersTakeEveryFileAndTheDiscoveredNode) {
    script({"5", "42", "7", std::nullopt, std::nullopt});
    firmwareRoot.write("42_app", firmwareFile("0.1"));
    firmwareRoot.write("42_empty", firmwareFile(""));

    auto candidates = survey({"5"}, false);
    ASSERT_TRUE(candidates) << candidates.error().message;
    // With no version from the node, 0.1 counts as newer and nothing stands before the arrow. The
    // file with an empty version is not newer than an empty answer and stays out.
    EXPECT_EQ(summary(*candidates), std::vector<std::string>{"5 42 2 42_app ->0.1"});
}

TEST_F(NodeflashSurveyTest, FiveToolRunsPerNodeEachAfterAClearedFolder) {
    script({"5", "42", "7", "1.0", "1.0"});
    script({"6", "43", "8", "1.0", "1.0"});
    ASSERT_TRUE(survey({"5", "6"}, false));
    // For each node: library version, both ids, application version, then -r4 once more. The first
    // node is finished before the second begins.
    EXPECT_EQ(tool.calls(),
              (std::vector<std::string>{"-v -n5 --loadmodule=3 --port=3", "-r4 -n5 --port=3", "-r8 -n5 --port=3",
                                        "-v -n5 --loadmodule=2 --port=3", "-r4 -n5 --port=3",
                                        "-v -n6 --loadmodule=3 --port=3", "-r4 -n6 --port=3", "-r8 -n6 --port=3",
                                        "-v -n6 --loadmodule=2 --port=3", "-r4 -n6 --port=3"}));
    EXPECT_EQ(tool.uncleanStarts(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(semaphorePath()));
}

TEST_F(NodeflashSurveyTest, StopsOnErrors) {
    script({"5", "42", "7", "1.0", "1.0"});
    firmwareRoot.write("42_ok", firmwareFile("1.0"));
    firmwareRoot.write("99_short", "too short");  // no node has id 99: never read
    // Equal versions give no candidates, yet the survey succeeds: an empty list is a result, not
    // an error.
    EXPECT_TRUE(survey({"5"}, false));

    // One byte short of the 38-byte header.
    firmwareRoot.write("42_short", firmwareFile("1.0").substr(0, 37));
    auto shortFile = survey({"5"}, false);
    ASSERT_FALSE(shortFile);
    EXPECT_NE(shortFile.error().message.find("42_short"), std::string::npos);

    // Taken away again so that the next failure comes from the tool's answer and not from this
    // file.
    std::filesystem::remove(firmwareRoot.path() / "42_short");
    // For a version query this empty list means no version; for an id it is an error, since no
    // file can be chosen without the id.
    tool.answer("-r8 -n5 --port=3", "{\n\t\"responses\" : [\n\n]}\n");
    EXPECT_FALSE(survey({"5"}, false));

    tool.fail("-r8 -n5 --port=3");
    EXPECT_FALSE(survey({"5"}, false));

    FirmwareFolder missing(firmwareRoot.folder() + "missing/");
    BusmateTool busmate(tool, semaphores, "3");
    EXPECT_FALSE(Survey(busmate, missing).findDevicesToUpdate({"5"}, false));
}

}  // namespace
}  // namespace nodeflash
