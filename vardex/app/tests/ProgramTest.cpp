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
    EXPECT_EQ(silent.report, emptyReport("[\n    \"--silent\",\n    \"--Info\"\n  ]", 0, 0, 1,
                                         "No Manikins connected"));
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
        EXPECT_EQ(silent.report, emptyReport("[\n    \"--silent\"\n  ]", 0, 1, 8,
                                             "Manikins occupied by other application"));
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
}

}  // namespace
}  // namespace vardex
