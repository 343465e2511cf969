/*
 * Checks the list command in process, from dispatch to the printed JSON, on simulated serial ports
 * that are reached through environment variables. One test compares the complete output and error
 * text for a bench of three ports; the other needs no bench and checks how help and mistakes set
 * the exit status.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string_view>
#include <vector>

#include "RunSubcommand.h"
#include "SimulatedManikins.h"

namespace vardex::ctl {
namespace {

using nlohmann::json;

TEST(VardexctlList, PrintsOneLinePerIdentifiedManikinThenTheCandidateCount) {
    // The serial number holds a byte that is not valid UTF-8. Its literal is split because C would
    // otherwise be read as a further digit of the hex escape.
    vardex::testing::SimulatedManikins bench{
        {{"usb", {{"vendor", "1a3a"}, {"product", "0009"}}},
         {"manikin",
          {{"model", 17},
           {"variant", 41},
           {"version", "4.2.1.99"},
           {"serial",
            "B\xff"
            "C"}}}},
        {{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}}, {"occupied", true}},
        {{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}},
         {"manikin", {{"model", 18}, {"variant", 43}, {"compressions", 0}, {"ventilations", 7}}}},
    };
    ::setenv("VARDEX_SYSFS", bench.roots().sysfs.c_str(), 1);
    ::setenv("VARDEX_DEVDIR", bench.roots().devDir.c_str(), 1);

    Outcome result = run({"list"});

    EXPECT_EQ(result.status, 0);
    // The bad byte comes out as EF BF BD, the replacement character. The occupied port gives no
    // record but still counts, hence two records and 3 candidates. Zero compressions are printed
    // as -1, while 7 ventilations stay 7.
    EXPECT_EQ(result.out,
              "{\"portPath\":\"" + bench.portPath(0) +
                  "\",\"variantId\":41,\"modelName\":\"Vivax Baby Trax (legacy)\",\"modelSuffix\":\"\","
                  "\"firmwareVersion\":\"4.2.1.99\",\"serialNumber\":\"B\xEF\xBF\xBD"
                  "C\",\"compressionCount\":1000,"
                  "\"ventilationCount\":500}\n"
                  "{\"portPath\":\"" +
                  bench.portPath(2) +
                  "\",\"variantId\":43,\"modelName\":\"Vivax Adult/Junior/Baby Trax\",\"modelSuffix\":\"\","
                  "\"firmwareVersion\":\"3.1.0.1234\",\"serialNumber\":\"SN00000003\",\"compressionCount\":-1,"
                  "\"ventilationCount\":7}\n"
                  "{\"candidatePorts\":3}\n");
    EXPECT_EQ(result.err, "\nNumber of values: 3\n");
    ::unsetenv("VARDEX_SYSFS");
    ::unsetenv("VARDEX_DEVDIR");
}

TEST(VardexctlUsage, HelpAndMistakes) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\n  list "), std::string::npos);
    // A missing command, an unknown one and an argument that list does not take all end with the
    // same status.
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"frobnicate"}).status, 2);
    EXPECT_EQ(run({"list", "--verbose"}).status, 2);
    Outcome listHelp = run({"list", "--help"});
    EXPECT_EQ(listHelp.status, 0);
    EXPECT_EQ(listHelp.out.rfind("Usage: vardexctl list\n", 0), 0u);
}

}  // namespace
}  // namespace vardex::ctl
