// The installed program's quick runs: nothing connected, the occupied-port check and a
// manikin waiting in its boot loader. Whole report files compared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "InstalledVardex.h"
#include "bench/compose/bench.hpp"

namespace vardex {
namespace {

using namespace vardex::testing;
using ::testing::HasSubstr;
using Json = nlohmann::json;

std::string emptyReport(const std::string& commands, int dfu, int occupied, int result, const std::string& text) {
    return logText(filled(R"x({
  "Commands": {COMMANDS},
  "Manikins": [],
  "ManikinsInDfU": {
    "Count": {DFU}
  },
  "ManikinsOccupied": {
    "Count": {OCCUPIED}
  },
  "Application_Result": {
    "Value": {RESULT},
    "Description": "{TEXT}"
  }
}
)x",
                          {{"COMMANDS", commands},
                           {"DFU", std::to_string(dfu)},
                           {"OCCUPIED", std::to_string(occupied)},
                           {"RESULT", std::to_string(result)},
                           {"TEXT", text}}));
}

std::unique_ptr<bench::Bench> startBench(const Json& manikins) {
    auto started = bench::Bench::start(Json{{"manikins", manikins}});
    EXPECT_TRUE(started) << started.error().message;
    return started ? std::move(*started) : nullptr;
}

Json legacyAdult(bool occupied = false) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}},
            {"occupied", occupied},
            {"manikin", {{"model", 16}, {"variant", 40}, {"version", "1.0.0.1"}, {"serial", "A000000001"}}}};
}

TEST(VardexProgram, NothingConnected) {
    InstalledVardex vardex;
    const VardexRun silent = vardex.run({"--silent", "--Info"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.report,
              emptyReport("[\n    \"--silent\",\n    \"--Info\"\n  ]", 0, 0, 1, "No Manikins connected"));
    EXPECT_EQ(silent.err, "  0 : " + (installedPrefix() / "bin" / "vardex").string() +
                              "\n  1 : --silent\n  2 : --Info\n"
                              "vardex: the run ended with \"No Manikins connected\" (exit code 1): no manikin answered "
                              "on a serial port; connect the manikin by its USB cable, switch it on and run vardex "
                              "again. The report is in " +
                              silent.logPath + ".\n");

    // Without a desktop the question is answered with Cancel, and the run says why.
    const VardexRun asked = vardex.run({});
    EXPECT_EQ(asked.status, 1);
    EXPECT_EQ(asked.report, emptyReport("[]", 0, 0, 1, "No Manikins connected"));
    EXPECT_THAT(asked.err, HasSubstr("Message: No manikin found.  Connect by cable and try again.\n"));
    EXPECT_THAT(asked.err, HasSubstr("the operator's windows need a desktop"));
}

TEST(VardexProgram, TheOccupiedCheck) {
    InstalledVardex vardex;
    {
        const auto bench = startBench(Json::array({legacyAdult(), legacyAdult(true)}));
        ASSERT_TRUE(bench);
        vardex.useRoots(bench->environment());
        const VardexRun held = vardex.run({"--checkManikinsOccupied", "--info"});
        EXPECT_EQ(held.status, 8);
        EXPECT_EQ(held.report, emptyReport("[\n    \"--checkManikinsOccupied\",\n    \"--info\"\n  ]", 0, 1, 8,
                                           "Manikins occupied by other application"));
    }
    {
        const auto bench = startBench(Json::array({legacyAdult()}));
        ASSERT_TRUE(bench);
        vardex.useRoots(bench->environment());
        const VardexRun free = vardex.run({"--checkManikinsOccupied"});
        EXPECT_EQ(free.status, 9);
        EXPECT_EQ(free.report, emptyReport("[\n    \"--checkManikinsOccupied\"\n  ]", 0, 0, 9, "Manikins free"));
    }
    {
        // Ports found, none answering: another program holds them.
        const auto bench = startBench(Json::array({legacyAdult(true)}));
        ASSERT_TRUE(bench);
        vardex.useRoots(bench->environment());
        const VardexRun silent = vardex.run({"--silent"});
        EXPECT_EQ(silent.status, 8);
        EXPECT_EQ(silent.report,
                  emptyReport("[\n    \"--silent\"\n  ]", 0, 1, 8, "Manikins occupied by other application"));
    }
}

TEST(VardexProgram, AManikinInItsBootLoader) {
    InstalledVardex vardex;
    Json stuck = legacyAdult();
    stuck["startIn"] = "dfu";
    const auto bench = startBench(Json::array({stuck}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());

    const VardexRun silent = vardex.run({"--silent", "--force"});
    EXPECT_EQ(silent.status, 7);
    EXPECT_EQ(silent.report, emptyReport("[\n    \"--silent\",\n    \"--force\"\n  ]", 1, 0, 7,
                                         "Supervised upgrade needed (Manikin in DFU mode)"));

    // An operator would pick the family; without a desktop the choice is cancelled.
    const VardexRun asked = vardex.run({});
    EXPECT_EQ(asked.status, 2);
    EXPECT_EQ(asked.report, emptyReport("[]", 1, 0, 2, "ERROR: Upgrade failed"));
    EXPECT_THAT(asked.err, HasSubstr("Message: One or more manikins were detected to be in programming mode."));
    EXPECT_THAT(asked.err, HasSubstr("Window: Select Manikin Type\n"));
    // The two runs point to a way out, not to each other.
    EXPECT_THAT(silent.err, HasSubstr("run vardex without --silent on a desktop to upgrade it under supervision, or "
                                      "write its image with \"vardexctl dfu-write FILE\"."));
    EXPECT_THAT(asked.err, HasSubstr("every question is answered with Cancel. Start vardex on a desktop. --silent "
                                     "upgrades the manikins on their serial ports without questions; a manikin "
                                     "waiting in its boot loader is upgraded on a desktop or with \"vardexctl "
                                     "dfu-write FILE\".\n"));
    EXPECT_THAT(asked.err, HasSubstr("(exit code 2): the manikin in its boot loader (DFU mode) was not upgraded: the "
                                     "choice of its type was cancelled; mend that and run vardex again."));
}

// A temporary folder that cannot hold the report or nodeflash's output stops the run before
// any port is opened: an upgraded manikin would have lost its report, a current-generation
// one would have failed at its CAN update.
TEST(VardexProgram, AnUnusableTemporaryFolderStopsTheRunBeforeAnyManikinIsTouched) {
    InstalledVardex vardex;
    const auto bench = startBench(Json::array({legacyAdult()}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());
    vardex.writeMainBoardFiles();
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
    vardex.expectReport(false);
    for (const Case& c : cases) {
        vardex.useTemporaryFolder(c.folder);
        const VardexRun run = vardex.run({"--silent"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "  0 : " + (installedPrefix() / "bin" / "vardex").string() +
                               "\n  1 : --silent\n"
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
    const auto bench = startBench(Json::array({legacyAdult(), legacyAdult(true)}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());
    const std::string arguments = "  0 : " + (installedPrefix() / "bin" / "vardex").string() + "\n  1 : --silent\n";
    const std::string skipped = "vardex: the manikin port " + vardex.port("ttyACM1") +
                                " is held by another program or did not answer, so it was skipped; close the program "
                                "that uses it (or unplug the manikin and plug it in again) and run vardex again\n";
    const std::string noSettings = "there is no update.ini in the working folder " + vardex.work().string();

    const VardexRun failed = vardex.run({"--silent"});
    EXPECT_EQ(failed.status, 2);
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
    Json adult = legacyAdult();
    adult["manikin"]["version"] = "2.0.0.5";
    adult["manikin"]["serial"] =
        "A\x1b"
        "00000001";
    const auto bench = startBench(Json::array({adult}));
    ASSERT_TRUE(bench);
    vardex.useRoots(bench->environment());
    vardex.writeMainBoardFiles();
    vardex.writeSettings("\xEF\xBB\xBFVAVER=2.0.0.5\r\nVA=adult.dfu\r\n");
    const VardexRun run = vardex.run({"--silent"});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(run.report, logText(R"x({
  "Commands": [
    "--silent"
  ],
  "Manikins": [
    {
      "Type": "Vivax Adult Trax (legacy)",
      "Variant_ID": {
        "Value": 40,
        "Description": "Vivax Adult (Legacy)"
      },
      "SerialNumber": "A\u001b00000001",
      "Firmware_Version_Current": "2.0.0.5",
      "Firmware_Version_Expected": "2.0.0.5",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": [],
      "CAN_Modules_Update_Needed": false,
      "CAN_Module_Operations": [],
      "Manikin_Result": {
        "Value": 4,
        "Description": "Upgrade not needed"
      }
    }
  ],
  "ManikinsInDfU": {
    "Count": 0
  },
  "ManikinsOccupied": {
    "Count": 0
  },
  "Application_Result": {
    "Value": 4,
    "Description": "Upgrade not needed"
  }
}
)x"));
    const Json parsed = Json::parse(run.report, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["Manikins"][0]["SerialNumber"],
              "A\x1b"
              "00000001");
}

}  // namespace
}  // namespace vardex
