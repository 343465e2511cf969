// The installed program's unattended upgrades on the bench: CAN modules and main boards
// written, every outcome in whole report files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/ExpectedReport.h"
#include "vardex/testing/FirmwareFiles.h"
#include "vardex/testing/InstalledVardex.h"

namespace vardex {
namespace {

using namespace vardex::testing;
using ::testing::HasSubstr;

// The bench's current-generation manikin shows its USB serial number.
Json currentGenerationManikin(const std::string& version, const std::string& nodeVersion) {
    Json manikin = currentGeneration("C000000003", version, canNode(nodeVersion));
    manikin["usb"]["serial"] = "SIM0003";
    return manikin;
}

class VardexUpgrades : public ::testing::Test {
protected:
    void start(const Json& manikins, const bench::BenchOptions& options = {}) {
        bench_ = startBench(manikins, options);
        ASSERT_TRUE(bench_);
        vardex_.useRoots(bench_->environment());
        ASSERT_TRUE(vardex_.writeMainBoardFiles());
        // One line ends in CR LF, as a file written on Windows.
        vardex_.writeSettings(
            "VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\r\nVAVER=2.0.0.5\nVBVER=2.1.0.6\n"
            "MkIIVER=3.1.0.1234\n");
    }

    void expectLegacyUpgrade() {
        const VardexRun upgrade = vardex_.run({"--silent"});
        EXPECT_EQ(upgrade.status, 0) << upgrade.err;
        EXPECT_EQ(
            upgrade.report,
            expectedReport({.commands = {"--silent"}, .manikins = {{40, "A000000001", "1.0.0.1", 0}}, .result = 0}));
        EXPECT_THAT(upgrade.out, HasSubstr("Manikin : Upgrading - Erase Phase ("));
        EXPECT_THAT(upgrade.out, HasSubstr("Leaving upgrade mode 100%...\n"));

        const VardexRun info = vardex_.run({"--info", "--silent"});
        EXPECT_EQ(info.status, 5) << info.err;
        EXPECT_EQ(info.report, expectedReport({.commands = {"--info", "--silent"},
                                               .manikins = {{40, "A000000001", "2.0.0.5", 5}},
                                               .result = 5}));
    }

    InstalledVardex vardex_;
    std::unique_ptr<bench::Bench> bench_;
};

// A current-generation manikin: listed with its CAN modules, then upgraded CAN first and
// main board second; a second silent run finds everything up to date.
TEST_F(VardexUpgrades, CurrentGenerationManikinWithAnOutdatedCanModule) {
    start(Json::array({legacyAdult("A000000001", "2.0.0.5"), currentGenerationManikin("3.0.0.1", "1.0.0")}));
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0"));
    const NodeflashHead head = vardex_.nodeflashHead();
    const auto adult = [](int result) { return ListedManikin{40, "A000000001", "2.0.0.5", result}; };
    const std::vector<std::string> outdated =
        nodeflashOutput(head, 0, 1, {"Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0"});

    const VardexRun info = vardex_.run({"--info", "--silent"});
    EXPECT_EQ(info.status, 5) << info.err;
    EXPECT_EQ(info.report, expectedReport({.commands = {"--info", "--silent"},
                                           .manikins = {adult(5), {43, "C000000003", "3.0.0.1", 5, outdated}},
                                           .result = 5}));

    const VardexRun upgrade = vardex_.run({"--silent"});
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    const std::vector<std::string> updated = nodeflashOutput(
        head, 0, 1,
        {"Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Success!", "Modules updated: 1"});
    EXPECT_EQ(upgrade.report,
              expectedReport({.commands = {"--silent"},
                              .manikins = {adult(4), {43, "C000000003", "3.0.0.1", 0, outdated, updated}},
                              .result = 0}));
    EXPECT_THAT(upgrade.out, HasSubstr("Manikin : Upgrading - Download Phase (100%)...\n"
                                       "Mankin software successfully updated!\n"));
    const auto node = bench_->node(1, 0);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->images.at(2).size(), 38u + 1200u);

    // Everything is up to date now: nothing to do, and a reboot request.
    const std::vector<std::string> upToDate = nodeflashOutput(head, 0, 1, {"Node=2\tAppId=42\tVer=2.0.0"});
    struct LaterRun {
        std::vector<std::string> switches;
        int result;
    };
    for (const LaterRun& later : {LaterRun{{"--silent"}, 4}, LaterRun{{"--silent", "--reboot"}, 6}}) {
        SCOPED_TRACE(later.switches.back());
        const VardexRun run = vardex_.run(later.switches);
        EXPECT_EQ(run.status, later.result) << run.err;
        EXPECT_EQ(
            run.report,
            expectedReport({.commands = later.switches,
                            .manikins = {adult(later.result), {43, "C000000003", "3.1.0.1234", later.result, upToDate}},
                            .result = later.result}));
    }
}

// A legacy manikin gets its image and comes back with the version it names, over the
// bus folder and over the bus on loopback TCP (as a build without Unix-domain sockets).
TEST_F(VardexUpgrades, LegacyManikin) {
    start(Json::array({legacyAdult("A000000001", "1.0.0.1")}));
    expectLegacyUpgrade();
}

TEST_F(VardexUpgrades, LegacyManikinThroughTheUsbBusOverTcp) {
    start(Json::array({legacyAdult("A000000001", "1.0.0.1")}), {.usbOverTcp = true});
    expectLegacyUpgrade();
}

// A manikin that comes back with another version than update.ini expects (another family's
// image under VA=, or VAVER= with a blank at its end) would be written again by every run:
// the run says so and names what to check; the report and the exit code stay as they are.
TEST_F(VardexUpgrades, AManikinBackWithAnotherVersionThanExpectedIsNamed) {
    struct Case {
        const char* name;
        std::string settings;
        std::string expected;  // VAVER='s value
        std::string reported;
        std::string readNote;  // when update.ini is read
        std::string what;      // what to check
    };
    const std::vector<Case> cases{
        {"another family's image", "VA=baby.dfu\nVB=baby.dfu\nVAVER=2.0.0.5\n", "2.0.0.5", "2.1.0.6", "",
         "; check that VA= names the image of that version (it names \"baby.dfu\") and that VAVER= holds the version "
         "that image carries, else every run writes the board again"},
        {"a blank after the version", "VA=adult.dfu\nVAVER=2.0.0.5 \n", "2.0.0.5 ", "2.0.0.5",
         "vardex: the value of VAVER= in update.ini in the working folder " + vardex_.work().string() +
             ", \"2.0.0.5 \", ends with white space, which is kept as it stands, so no manikin's version is equal to "
             "it; remove it unless it is meant\n",
         ": that value has white space at an end, which no version reported equals; remove it from the VAVER= line, "
         "else every run writes the board again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(Json::array({legacyAdult("A000000001", "1.0.0.1")}));
        vardex_.writeSettings(c.settings);
        const VardexRun run = vardex_.run({"--silent"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::string report =
            expectedReport({.commands = {"--silent"}, .manikins = {{40, "A000000001", "1.0.0.1", 0}}, .result = 0});
        const std::string standard = "\"Firmware_Version_Expected\": \"2.0.0.5\"";
        report.replace(report.find(standard), standard.size(), "\"Firmware_Version_Expected\": \"" + c.expected + "\"");
        EXPECT_EQ(run.report, report);
        const std::string text = "the manikin A000000001 on " + bench_->portPath(0).string() +
                                 " reports firmware version \"" + c.reported +
                                 "\" after its upgrade, where VAVER= in update.ini in the working folder " +
                                 vardex_.work().string() + " expects \"" + c.expected + "\"" + c.what;
        EXPECT_EQ(run.err, InstalledVardex::argumentLines({"--silent"}) + c.readNote +
                               "Window: Manikin Update Tool\nvardex: " + text +
                               "\nvardex: the run ended with \"Upgrade success\" (exit code 0), but " + text +
                               ". The report is in " + run.logPath + ".\n");
        bench_.reset();
    }
}

// The first failure ends the pass: the second manikin is not touched.
TEST_F(VardexUpgrades, TheFirstFailureEndsThePass) {
    start(Json::array(
        {withBootLoaderFaults(legacyAdult("A000000001", "1.0.0.1"), {{"eraseFailure", true}, {"repeat", true}}),
         legacyBaby("B000000002", "1.0.0.1")}));
    const VardexRun failed = vardex_.run({"--silent"});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.report,
              expectedReport({.commands = {"--silent"},
                              .manikins = {{40, "A000000001", "1.0.0.1", 2}, {41, "B000000002", "1.0.0.1", 3}},
                              .result = 2}));
    EXPECT_THAT(failed.err, HasSubstr("DFU Status: STATUS_errERASE"));
    EXPECT_THAT(
        failed.err,
        HasSubstr("vardex: the main board upgrade did not complete: every attempt failed (see the reports above)\n"));
}

// A node newer than the shipped file is marked by nodeflash's information run, but nodeflash
// does not write it: the main board, already at its version, is not written again.
TEST_F(VardexUpgrades, ACanNodeNewerThanTheShippedFile) {
    start(Json::array({currentGenerationManikin("3.1.0.1234", "2.1.0")}));
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0"));
    const std::string expected = expectedReport(
        {.commands = {"--silent"},
         .manikins = {{43, "C000000003", "3.1.0.1234", 4,
                       nodeflashOutput(vardex_.nodeflashHead(), 0, 1, {"Node=2\tAppId=42\tVer=2.1.0\tExpect=2.0.0"})}},
         .result = 4});
    for (int run = 0; run < 2; ++run) {
        const VardexRun again = vardex_.run({"--silent"});
        EXPECT_EQ(again.status, 4) << again.err;
        EXPECT_EQ(again.report, expected);
        EXPECT_EQ(again.out.find("Upgrading"), std::string::npos) << again.out;
    }
    const auto node = bench_->node(0, 0);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->versions.at(2), "2.1.0");
}

// A manikin of unknown model (listed under the current generation's name with variant 255
// and no expected version) never gets an image in a silent pass; standard error says why.
TEST_F(VardexUpgrades, AManikinOfUnknownModelIsNotWritten) {
    start(Json::array({legacyManikin(20, 40, "A000000001", "1.0.0.1")}));
    const VardexRun run = vardex_.run({"--silent", "--force"});
    EXPECT_EQ(run.status, 2) << run.err;
    const std::string reason = "the manikin A000000001 on " + vardex_.port("ttyACM0") +
                               " is not compatible with this software: its variant 255 is unknown, so no version is "
                               "expected of it and no image is written into it";
    EXPECT_THAT(run.err,
                HasSubstr("\nvardex: " + reason + "; it was not touched\n" + upgradeFailedNotice(run, reason)));
    EXPECT_EQ(run.out.find("Upgrading"), std::string::npos) << run.out;
    const Json parsed = Json::parse(run.report);
    EXPECT_EQ(parsed["Manikins"][0]["Firmware_Version_Expected"], "N/A");
    EXPECT_EQ(parsed["Manikins"][0]["Manikin_Result"]["Value"], 2);
}

}  // namespace
}  // namespace vardex
