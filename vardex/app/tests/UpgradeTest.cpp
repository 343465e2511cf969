// The installed program's unattended upgrades on the bench: CAN modules and main boards
// written, every outcome in whole report files.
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

Json legacyAdult(const std::string& version, Json dfu = Json::object()) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}},
            {"manikin", {{"model", 16}, {"variant", 40}, {"version", version}, {"serial", "A000000001"}}},
            {"dfu", dfu}};
}

Json legacyBaby(const std::string& version) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}},
            {"manikin", {{"model", 17}, {"variant", 41}, {"version", version}, {"serial", "B000000002"}}}};
}

// Node 2 runs application 42 at version 1.0.0.
Json currentGeneration(const std::string& version) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0008"}, {"serial", "SIM0003"}}},
            {"manikin", {{"model", 18}, {"variant", 43}, {"version", version}, {"serial", "C000000003"}}},
            {"nodes", Json::array({{{"nodeId", 2},
                                    {"extendedId", "0x1234"},
                                    {"uniqueId", "0x0000AABBCCDD"},
                                    {"window", 120},
                                    {"config", {{"4", 42}, {"8", 7}}},
                                    {"versions", {{"2", "1.0.0"}, {"3", "1.0.0"}}}}})}};
}

class VardexUpgrades : public ::testing::Test {
protected:
    void start(const Json& manikins) {
        auto started = bench::Bench::start(Json{{"manikins", manikins}});
        ASSERT_TRUE(started) << started.error().message;
        bench_ = std::move(*started);
        vardex_.useRoots(bench_->environment());
        vardex_.writeMainBoardFiles();
        // One line ends in CR LF, as a file written on Windows.
        vardex_.writeSettings(
            "VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\r\nVAVER=2.0.0.5\nVBVER=2.1.0.6\n"
            "MkIIVER=3.1.0.1234\n");
    }
    // The values every expected report is filled with.
    std::map<std::string, std::string> values() const { return vardex_.nodeflashHeadValues(); }

    InstalledVardex vardex_;
    std::unique_ptr<bench::Bench> bench_;
};

const char* kAdultListed = R"x(    {
      "Type": "Vivax Adult Trax (legacy)",
      "Variant_ID": {
        "Value": 40,
        "Description": "Vivax Adult (Legacy)"
      },
      "SerialNumber": "A000000001",
      "Firmware_Version_Current": "{ADULT_VERSION}",
      "Firmware_Version_Expected": "2.0.0.5",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": [],
      "CAN_Modules_Update_Needed": false,
      "CAN_Module_Operations": [],
      "Manikin_Result": {
        "Value": {ADULT_RESULT},
        "Description": "{ADULT_TEXT}"
      }
    })x";

const char* kClosing = R"x(
  ],
  "ManikinsInDfU": {
    "Count": 0
  },
  "ManikinsOccupied": {
    "Count": 0
  },
  "Application_Result": {
    "Value": {RESULT},
    "Description": "{TEXT}"
  }
}
)x";

std::string report(const std::string& commands, const std::vector<std::string>& manikins) {
    std::string text = "{\n  \"Commands\": [\n" + commands + "\n  ],\n  \"Manikins\": [\n";
    for (std::size_t i = 0; i < manikins.size(); ++i) text += manikins[i] + (i + 1 < manikins.size() ? ",\n" : "");
    return text + kClosing;
}

// The outcome of each manikin and of the run, with the report's texts.
void setOutcomes(std::map<std::string, std::string>& values, int adult, int current, int run) {
    static const std::map<int, std::string> kTexts{{0, "Upgrade success"},
                                                   {2, "ERROR: Upgrade failed"},
                                                   {4, "Upgrade not needed"},
                                                   {5, "Info request"},
                                                   {6, "Reboot request"}};
    const auto set = [&](const std::string& prefix, int code) {
        values.insert_or_assign(prefix + "RESULT", std::to_string(code));
        values.insert_or_assign(prefix + "TEXT", kTexts.at(code));
    };
    set("ADULT_", adult);
    set("CURRENT_", current);
    set("", run);
}

// A current-generation manikin: listed with its CAN modules, then upgraded CAN first and
// main board second; a second silent run finds everything up to date.
TEST_F(VardexUpgrades, CurrentGenerationManikinWithAnOutdatedCanModule) {
    start(Json::array({legacyAdult("2.0.0.5"), currentGeneration("3.0.0.1")}));
    std::ofstream(vardex_.canFirmwareFolder() / "42_application.bin", std::ios::binary)
        << canModuleFirmware(2, "2.0.0");
    const std::string current = R"x(    {
      "Type": "Vivax Adult/Junior/Baby Trax",
      "Variant_ID": {
        "Value": 43,
        "Description": "Vivax Junior"
      },
      "SerialNumber": "C000000003",
      "Firmware_Version_Current": "{CURRENT_VERSION}",
      "Firmware_Version_Expected": "3.1.0.1234",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": [
        "{HEAD1}",
        "{HEAD2}",
        "Detecting modules to upgrade...",
        "Modules in boot mode: 0",
        "Modules in app mode: 1",
        "Node=2\tAppId=42\tVer={NODE_VERSION}{EXPECT}"
      ],
      "CAN_Modules_Update_Needed": {NEEDED},
      "CAN_Module_Operations": [{OPERATIONS}],
      "Manikin_Result": {
        "Value": {CURRENT_RESULT},
        "Description": "{CURRENT_TEXT}"
      }
    })x";
    std::map<std::string, std::string> v = values();
    v.insert({{"ADULT_VERSION", "2.0.0.5"},
              {"CURRENT_VERSION", "3.0.0.1"},
              {"NODE_VERSION", "1.0.0"},
              {"EXPECT", "\\tExpect=2.0.0"},
              {"NEEDED", "true"},
              {"OPERATIONS", ""}});

    const VardexRun info = vardex_.run({"--info", "--silent"});
    EXPECT_EQ(info.status, 5) << info.err;
    setOutcomes(v, 5, 5, 5);
    EXPECT_EQ(info.report, logText(filled(report("    \"--info\",\n    \"--silent\"", {kAdultListed, current}), v)));

    const VardexRun upgrade = vardex_.run({"--silent"});
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    setOutcomes(v, 4, 0, 0);
    v.insert_or_assign("OPERATIONS", R"x(
        "{HEAD1}",
        "{HEAD2}",
        "Detecting modules to upgrade...",
        "Modules in boot mode: 0",
        "Modules in app mode: 1",
        "Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Success!",
        "Modules updated: 1"
      )x");
    EXPECT_EQ(upgrade.report,
              logText(filled(
                  filled(report("    \"--silent\"", {kAdultListed, current}), {{"OPERATIONS", v["OPERATIONS"]}}), v)));
    EXPECT_THAT(upgrade.out, HasSubstr("Manikin : Upgrading - Download Phase (100%)...\n"
                                       "Mankin software successfully updated!\n"));
    const auto node = bench_->node(1, 0);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->images.at(2).size(), 38u + 1200u);

    // Everything is up to date now: nothing to do.
    const VardexRun again = vardex_.run({"--silent"});
    EXPECT_EQ(again.status, 4) << again.err;
    v.insert_or_assign("CURRENT_VERSION", "3.1.0.1234");
    v.insert_or_assign("NODE_VERSION", "2.0.0");
    v.insert_or_assign("EXPECT", "");
    v.insert_or_assign("NEEDED", "false");
    v.insert_or_assign("OPERATIONS", "");
    setOutcomes(v, 4, 4, 4);
    EXPECT_EQ(again.report, logText(filled(report("    \"--silent\"", {kAdultListed, current}), v)));

    const VardexRun reboot = vardex_.run({"--silent", "--reboot"});
    EXPECT_EQ(reboot.status, 6) << reboot.err;
    setOutcomes(v, 6, 6, 6);
    EXPECT_EQ(reboot.report,
              logText(filled(report("    \"--silent\",\n    \"--reboot\"", {kAdultListed, current}), v)));
}

// A legacy manikin gets its image and comes back with the version it names.
TEST_F(VardexUpgrades, LegacyManikin) {
    start(Json::array({legacyAdult("1.0.0.1")}));
    std::map<std::string, std::string> v{{"ADULT_VERSION", "1.0.0.1"},
                                         {"ADULT_RESULT", "0"},
                                         {"ADULT_TEXT", "Upgrade success"},
                                         {"RESULT", "0"},
                                         {"TEXT", "Upgrade success"}};
    const VardexRun upgrade = vardex_.run({"--silent"});
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_EQ(upgrade.report, logText(filled(report("    \"--silent\"", {kAdultListed}), v)));
    EXPECT_THAT(upgrade.out, HasSubstr("Manikin : Upgrading - Erase Phase ("));
    EXPECT_THAT(upgrade.out, HasSubstr("Leaving upgrade mode 100%...\n"));

    const VardexRun info = vardex_.run({"--info", "--silent"});
    EXPECT_EQ(info.status, 5) << info.err;
    v = {{"ADULT_VERSION", "2.0.0.5"},
         {"ADULT_RESULT", "5"},
         {"ADULT_TEXT", "Info request"},
         {"RESULT", "5"},
         {"TEXT", "Info request"}};
    EXPECT_EQ(info.report, logText(filled(report("    \"--info\",\n    \"--silent\"", {kAdultListed}), v)));
}

// The first failure ends the pass: the second manikin is not touched.
TEST_F(VardexUpgrades, TheFirstFailureEndsThePass) {
    start(Json::array(
        {legacyAdult("1.0.0.1", {{"faults", {{"eraseFailure", true}, {"repeat", true}}}}), legacyBaby("1.0.0.1")}));
    const std::string baby = R"x(    {
      "Type": "Vivax Baby Trax (legacy)",
      "Variant_ID": {
        "Value": 41,
        "Description": "Vivax Baby (Legacy)"
      },
      "SerialNumber": "B000000002",
      "Firmware_Version_Current": "1.0.0.1",
      "Firmware_Version_Expected": "2.1.0.6",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": [],
      "CAN_Modules_Update_Needed": false,
      "CAN_Module_Operations": [],
      "Manikin_Result": {
        "Value": 3,
        "Description": "Upgrade cancelled"
      }
    })x";
    const VardexRun failed = vardex_.run({"--silent"});
    EXPECT_EQ(failed.status, 2);
    const std::map<std::string, std::string> v{{"ADULT_VERSION", "1.0.0.1"},
                                               {"ADULT_RESULT", "2"},
                                               {"ADULT_TEXT", "ERROR: Upgrade failed"},
                                               {"RESULT", "2"},
                                               {"TEXT", "ERROR: Upgrade failed"}};
    EXPECT_EQ(failed.report, logText(filled(report("    \"--silent\"", {kAdultListed, baby}), v)));
    EXPECT_THAT(failed.err, HasSubstr("DFU Status: STATUS_errERASE"));
    EXPECT_THAT(
        failed.err,
        HasSubstr("vardex: the main board upgrade did not complete: every attempt failed (see the reports above)\n"));
}

// A node newer than the shipped file is marked by nodeflash's information run, but nodeflash
// does not write it: the main board, already at its version, is not written again.
TEST_F(VardexUpgrades, ACanNodeNewerThanTheShippedFile) {
    Json current = currentGeneration("3.1.0.1234");
    current["nodes"][0]["versions"]["2"] = "2.1.0";
    start(Json::array({current}));
    std::ofstream(vardex_.canFirmwareFolder() / "42_application.bin", std::ios::binary)
        << canModuleFirmware(2, "2.0.0");
    const std::string listed = R"x(    {
      "Type": "Vivax Adult/Junior/Baby Trax",
      "Variant_ID": {
        "Value": 43,
        "Description": "Vivax Junior"
      },
      "SerialNumber": "C000000003",
      "Firmware_Version_Current": "3.1.0.1234",
      "Firmware_Version_Expected": "3.1.0.1234",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": [
        "{HEAD1}",
        "{HEAD2}",
        "Detecting modules to upgrade...",
        "Modules in boot mode: 0",
        "Modules in app mode: 1",
        "Node=2\tAppId=42\tVer=2.1.0\tExpect=2.0.0"
      ],
      "CAN_Modules_Update_Needed": true,
      "CAN_Module_Operations": [],
      "Manikin_Result": {
        "Value": 4,
        "Description": "Upgrade not needed"
      }
    })x";
    std::map<std::string, std::string> v = values();
    v.insert({{"RESULT", "4"}, {"TEXT", "Upgrade not needed"}});
    for (int run = 0; run < 2; ++run) {
        const VardexRun again = vardex_.run({"--silent"});
        EXPECT_EQ(again.status, 4) << again.err;
        EXPECT_EQ(again.report, logText(filled(report("    \"--silent\"", {listed}), v)));
        EXPECT_EQ(again.out.find("Upgrading"), std::string::npos) << again.out;
    }
    const auto node = bench_->node(0, 0);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->versions.at(2), "2.1.0");
}

// A manikin of unknown model (listed under the current generation's name with variant 255
// and no expected version) never gets an image in a silent pass; standard error says why.
TEST_F(VardexUpgrades, AManikinOfUnknownModelIsNotWritten) {
    Json unknown = legacyAdult("1.0.0.1");
    unknown["manikin"]["model"] = 20;
    start(Json::array({unknown}));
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
