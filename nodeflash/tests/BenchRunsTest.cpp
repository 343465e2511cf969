// nodeflash from an installed layout, with the real cmd-busmate, against simulated nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "InstalledLayout.h"
#include "bench/compose/bench.hpp"

namespace nodeflash {
namespace {

using namespace testing;
using Json = nlohmann::json;

constexpr int kWindow = 120;
constexpr std::size_t kImageSize = 1200;  // ten windows: progress 10, 20, ... 90, then 100 at the end
// Takes back the five characters of one progress text such as " 10 %". The first one of a download
// goes over the five spaces that end the "Updating node" line.
const std::string kBack = "\b\b\b\b\b";

// A firmware file of kImageSize bytes whose data depends on its name.
std::string image(const std::string& version, const std::string& seed) {
    // The data stops 38 bytes short to leave room for the header. Bytes step by 7 from the seed
    // and wrap at 256: seed "a" gives 97, 104, 111 and, at index 23, 258 & 0xFF = 2. Different
    // seeds thus give different images, and a file sent to the wrong node or part shows up in the
    // comparison.
    std::string data;
    for (std::size_t index = 0; data.size() < kImageSize - 38; ++index) {
        data += static_cast<char>((seed[index % seed.size()] + index * 7) & 0xFF);
    }
    return firmwareFile(version, data);
}

// The keys under "config" are parameter numbers: the survey reads 4 for the application id and 8
// for the library id. Those under "versions" are load modules, 2 for the application and 3 for the
// library. `faults` makes the simulated node refuse chosen steps; by default there are none.
Json node(int id, int applicationId, int libraryId, const std::string& applicationVersion,
          const std::string& libraryVersion, const std::string& mode = "application", Json faults = Json::object()) {
    return Json{{"nodeId", id},
                {"extendedId", 0x1000 + id},
                {"uniqueId", 0xAB0000 + id},
                {"mode", mode},
                {"window", kWindow},
                {"config", {{"4", applicationId}, {"7", id}, {"8", libraryId}}},
                {"versions", {{"2", applicationVersion}, {"3", libraryVersion}}},
                {"faults", faults}};
}

// What one successful download shows: the progress lines of nine windows, the 100 the tool
// prints once the node has accepted the finish, and the tool's closing empty line.
std::string successfulDownload() {
    std::string shown;
    for (int percent = 10; percent <= 90; percent += 10) {
        char text[8];
        std::snprintf(text, sizeof text, "%3d %%", percent);
        shown += kBack + text;
    }
    // The "  0 %" comes from the empty closing line, because decodeProgress gives 0 for a line
    // that is not a JSON object.
    return shown + kBack + "100 %" + kBack + "  0 %" + kBack + "Success!\n";
}

// Holds one installed program and one bench with a single manikin. A test calls startBench first,
// since port_ and the node lookups depend on it, then adds firmware files and compares the
// program's output with what the nodes received.
class NodeflashBench : public ::testing::Test {
protected:
    // The title and build line of the installed program, which every run prints first.
    std::string head() const { return layout_.run({"-v"}).standardOutput; }

    // Returns void because ASSERT_TRUE can be used only in functions that do.
    void startBench(const Json& nodes) {
        const Json scenario = {
            {"manikins", Json::array({{{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}}, {"nodes", nodes}}})}};
        auto started = bench::Bench::start(scenario);
        ASSERT_TRUE(started) << started.error().message;
        bench_ = std::move(*started);
        port_ = bench_->portPath(0).string();
    }

    // `index` is the node's position in the list given to startBench, not its node id: with nodes
    // 2, 3 and 5, index 2 is node 5. The result is empty when nothing is stored for that load
    // module.
    std::vector<std::uint8_t> received(std::size_t index, std::uint8_t module) const {
        const auto state = bench_->node(0, index);
        if (!state || state->images.count(module) == 0) {
            return {};
        }
        return state->images.at(module);
    }

    static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

    InstalledLayout layout_;
    std::unique_ptr<bench::Bench> bench_;
    std::string port_;
};

TEST(NodeflashRealTool, PortThatCannotBeOpenedStopsWithStatusTwo) {
    InstalledLayout layout;
    const ProgramRun run = layout.run({"-p", "/nonexistent/ttyACM9"});
    // The same port is given to the tool directly, so the expected text quotes what the real tool
    // says on standard error instead of a fixed copy that would have to follow its wording.
    const ProgramRun tool = layout.runTool({"--discover", "--port=/nonexistent/ttyACM9"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.standardOutput, layout.run({"-v"}).standardOutput + "Detecting modules to upgrade...\n");
    EXPECT_EQ(InstalledLayout::withoutLockNotes(run.standardError),
              "Error: cmd-busmate could not use the port /nonexistent/ttyACM9 (Error opening /nonexistent/ttyACM9: "
              "No such file or directory); check that the manikin is connected and switched on and that -p names "
              "its port (a COM number, or a device path such as /dev/ttyACM0)" +
                  InstalledLayout::reportedBelow(InstalledLayout::withoutLockNotes(tool.standardError)) + "\n");
    EXPECT_TRUE(layout.semaphoreFolderClear());
}

// Runs the same layout twice, first for information and then for the update, so the second run
// also shows that the first one changed nothing. Node 5 is last in the scenario but comes first in
// both outputs, as the node in boot mode.
TEST_F(NodeflashBench, InformationThenUpdateOfApplicationsLibrariesAndABootModeNode) {
    startBench(Json::array({node(2, 42, 7, "2.3.1", "1.0.0"), node(3, 43, 8, "1.4.0", "1.0.0"),
                            node(5, 45, 7, "0.9.0", "1.0.0", "boot")}));
    // Node 2 gets its application (2.4.0 over 2.3.1) but not library 7, which is already at 1.0.0.
    // Node 3 gets library 8 (1.1.0 over 1.0.0), and that brings along its application although
    // 1.4.0 equals 1.4.0. Node 5 gets both parts, its library at an equal version too. That makes
    // 1 + 2 + 2 = 5 updates. The name with a space, a semicolon and $(x) has to reach the tool
    // unchanged, as a shell would split or expand it.
    const std::map<std::string, std::string> files = {
        {"42_app.bin", image("2.4.0", "a")},
        {"43_app.bin", image("1.4.0", "b")},
        {"8_canlib_net.bin", image("1.1.0", "c")},
        {"7_canlib_base.bin", image("1.0.0", "d")},
        {"45_app with space;$(x).bin", image("1.0.0", "e")},
    };
    for (const auto& [name, content] : files) {
        layout_.addFirmware(name, content);
    }
    const std::string detection = "Detecting modules to upgrade...\nModules in boot mode: 1\nModules in app mode: 2\n";

    const ProgramRun info = layout_.run({"-p", port_, "-i"});
    EXPECT_EQ(info.status, 0) << info.standardError;
    EXPECT_EQ(info.standardOutput, head() + detection +
                                       "Node=5\tAppId=7_canlib\tVer=1.0.0\n"
                                       "Node=5\tAppId=45\tVer=0.9.0\tExpect=1.0.0\n"
                                       "Node=2\tAppId=7_canlib\tVer=1.0.0\n"
                                       "Node=2\tAppId=42\tVer=2.3.1\tExpect=2.4.0\n"
                                       "Node=3\tAppId=8_canlib\tVer=1.0.0\tExpect=1.1.0\n"
                                       "Node=3\tAppId=43\tVer=1.4.0\n");
    EXPECT_EQ(info.standardError, "");
    // A newer application is waiting for node 2, so an information run that wrote anything would
    // show here.
    EXPECT_TRUE(received(0, 2).empty());

    const ProgramRun update = layout_.run({"-p", port_});
    EXPECT_EQ(update.status, 0) << update.standardError;
    EXPECT_EQ(update.standardOutput,
              head() + detection + "Updating node 5 (Ver. 1.0.0) with 7_canlib_base.bin (Ver. 1.0.0)...     " +
                  successfulDownload() +
                  "Updating node 5 (Ver. 0.9.0) with 45_app with space;$(x).bin (Ver. 1.0.0)...     " +
                  successfulDownload() + "Updating node 2 (Ver. 2.3.1) with 42_app.bin (Ver. 2.4.0)...     " +
                  successfulDownload() + "Updating node 3 (Ver. 1.0.0) with 8_canlib_net.bin (Ver. 1.1.0)...     " +
                  successfulDownload() + "Updating node 3 (Ver. 1.4.0) with 43_app.bin (Ver. 1.4.0)...     " +
                  successfulDownload() + "Modules updated: 5\n");
    EXPECT_EQ(update.standardError, "");

    // Compared with the complete file, header included, not just with the data behind it.
    EXPECT_EQ(received(0, 2), bytes(files.at("42_app.bin")));
    // The library of node 2 was not newer, so its slot must stay untouched even though node 5
    // received the same file.
    EXPECT_TRUE(received(0, 3).empty());
    EXPECT_EQ(received(1, 3), bytes(files.at("8_canlib_net.bin")));
    EXPECT_EQ(received(1, 2), bytes(files.at("43_app.bin")));
    EXPECT_EQ(received(2, 3), bytes(files.at("7_canlib_base.bin")));
    EXPECT_EQ(received(2, 2), bytes(files.at("45_app with space;$(x).bin")));
    // Node 5 started in boot mode and must end in its application like the others.
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(bench_->node(0, index)->mode, bench::NodeMode::Application) << index;
    }
    EXPECT_TRUE(layout_.semaphoreFolderClear());
}

TEST_F(NodeflashBench, RefusalsAndABrokenDownloadAreCountedAndTheRunGoesOn) {
    startBench(Json::array({node(2, 42, 7, "2.3.1", "1.0.0", "application", {{"refuseBootloader", true}}),
                            node(3, 43, 7, "1.4.0", "1.0.0", "application", {{"refuseDataAfter", 5 * kWindow}}),
                            node(4, 44, 7, "3.0.0", "1.0.0", "application", {{"refuseApplication", true}})}));
    layout_.addFirmware("42_app.bin", image("2.4.0", "a"));
    layout_.addFirmware("43_app.bin", image("1.5.0", "b"));
    layout_.addFirmware("44_app.bin", image("3.1.0", "c"));
    std::string brokenDownload;
    for (const char* shown : {" 10 %", " 20 %", " 30 %", " 40 %", " 50 %", "  0 %"}) {
        brokenDownload += kBack + shown;
    }

    const ProgramRun run = layout_.run({"-p", port_});
    EXPECT_EQ(run.status, 3) << run.standardError;
    EXPECT_EQ(run.standardOutput, head() +
                                      "Detecting modules to upgrade...\nModules in boot mode: 0\n"
                                      "Modules in app mode: 3\n"
                                      "Updating node 3 (Ver. 1.4.0) with 43_app.bin (Ver. 1.5.0)...     " +
                                      brokenDownload + kBack + "Failed to update!\n" +
                                      "Updating node 4 (Ver. 3.0.0) with 44_app.bin (Ver. 3.1.0)...     " +
                                      successfulDownload() + "Modules updated: 1\n");
    EXPECT_EQ(run.standardError,
              "Not updating node 2 with 42_app.bin: the node did not enter its boot loader; "
              "check the node, then run vardex again\n"
              "Error: node 3 was not updated with 43_app.bin: the download was not completed; check that the "
              "manikin is connected and switched on, then run vardex again\n"
              "Error: node 4 did not confirm its return to its application and may be left in its boot loader; "
              "check that the manikin is connected and switched on, then run vardex again\n");
    EXPECT_TRUE(received(0, 2).empty());
    EXPECT_TRUE(received(1, 2).empty());
    EXPECT_EQ(received(2, 2), bytes(image("3.1.0", "c")));
    EXPECT_EQ(bench_->node(0, 0)->mode, bench::NodeMode::Application);
    EXPECT_EQ(bench_->node(0, 1)->mode, bench::NodeMode::Application);
    EXPECT_EQ(bench_->node(0, 2)->mode, bench::NodeMode::BootLoader);
    EXPECT_TRUE(layout_.semaphoreFolderClear());
}

// The tool escapes a node's texts, so a quote in a version no longer breaks its answer (an
// answer that does not decode is shown with the stand-in in the installed tests).
TEST_F(NodeflashBench, VersionTextsWithQuotesAreReadAsTheNodeGivesThem) {
    // The file's 1.1 is newer than 1.0"x because the third byte decides, '1' against '0'; the
    // quote is never reached. There is no file for application 42, so the output has no line for
    // that part.
    startBench(Json::array({node(2, 42, 7, "2.3.1", "1.0\"x")}));
    layout_.addFirmware("7_canlib_x.bin", image("1.1", "q"));
    const ProgramRun run = layout_.run({"-p", port_, "-i"});
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, head() +
                                      "Detecting modules to upgrade...\nModules in boot mode: 0\n"
                                      "Modules in app mode: 1\n"
                                      "Node=2\tAppId=7_canlib\tVer=1.0\"x\tExpect=1.1\n");
    EXPECT_EQ(run.standardError, "");
    EXPECT_TRUE(layout_.semaphoreFolderClear());
}

TEST_F(NodeflashBench, FirmwareFileShorterThanItsHeaderStopsWithStatusTwo) {
    startBench(Json::array({node(2, 42, 7, "2.3.1", "1.0.0")}));
    // Cut to 20 bytes, within the 38-byte header. The name still matches application 42 of node 2,
    // so the survey asks for the file's version and stops at the error, after the modes were
    // printed and before anything is sent to the node.
    layout_.addFirmware("42_short.bin", image("2.4.0", "a").substr(0, 20));
    const ProgramRun run = layout_.run({"-p", port_});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.standardOutput, head() +
                                      "Detecting modules to upgrade...\nModules in boot mode: 0\n"
                                      "Modules in app mode: 1\n");
    EXPECT_EQ(run.standardError, "Error: the firmware file " + (layout_.firmwareFolder() / "42_short.bin").string() +
                                     " is shorter than its header (20 of 38 bytes); replace it with a complete "
                                     "file or remove it\n");
    EXPECT_TRUE(received(0, 2).empty());
    EXPECT_TRUE(layout_.semaphoreFolderClear());
}

}  // namespace
}  // namespace nodeflash
