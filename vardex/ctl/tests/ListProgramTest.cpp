// vardexctl list as a technician runs it, against the vardex-bench program.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vardex/testing/ScratchFolder.h"
#include "vardex/testing/StartedProgram.h"

namespace {

using namespace vardex::testing;
using namespace std::chrono_literals;

// Builds the expected line by hand, apart from the program's JSON code, with the keys in the order
// list prints them. Texts go in unescaped, so arguments must hold no quotes, backslashes or
// control characters.
std::string record(const std::string& port, int variant, const std::string& model, const std::string& suffix,
                   const std::string& version, const std::string& serial, int compressions, int ventilations) {
    return "{\"portPath\":\"" + port + "\",\"variantId\":" + std::to_string(variant) + ",\"modelName\":\"" + model +
           "\",\"modelSuffix\":\"" + suffix + "\",\"firmwareVersion\":\"" + version + "\",\"serialNumber\":\"" +
           serial + "\",\"compressionCount\":" + std::to_string(compressions) +
           ",\"ventilationCount\":" + std::to_string(ventilations) + "}\n";
}

TEST(VardexctlListProgram, IdentifiesEveryKindOfManikinOnTheBench) {
    const ScratchFolder folder("vardexctl-list");
    // The bench runs beside the test as a process of its own; its output is kept apart from that
    // of the list run below.
    StartedProgram bench(
        {.argv = {VARDEX_BENCH_PROGRAM, EVERY_KIND_SCENARIO}, .folder = folder.path(), .outputs = folder / "bench"});
    // The roots can be read only after the ready line, so nothing goes on before it; a bench that
    // is not ready within 60 s fails the test.
    ASSERT_TRUE(bench.waitForOutput("\nready\n", Clock::now() + 60s)) << bench.out() << bench.err();
    // The bench names its roots first, one "VARDEX_...=value" a line.
    std::map<std::string, std::string> environment;
    std::istringstream lines(bench.out());
    for (std::string line; std::getline(lines, line) && line != "ready";) {
        // Splits at the first equals sign, so a value may contain others.
        if (line.rfind("VARDEX_", 0) == 0)
            environment[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    // Stops here if a root is missing, before list could run with a default in its place.
    ASSERT_EQ(environment.size(), 3u);
    const std::string dev = environment.at("VARDEX_DEVDIR") + "/ttyACM";

    // list gets the bench's roots through its environment, which is all that links the two
    // programs.
    const ProgramRun list = runProgram({.argv = {VARDEXCTL_PROGRAM, "list"},
                                        .folder = folder.path(),
                                        .environment = environment,
                                        .outputs = folder / "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    const std::string& output = list.out;

    const std::string adultLegacy = "Vivax Adult Trax (legacy)";
    const std::string current = "Vivax Adult/Junior/Baby Trax";
    // Seven records against eight candidates: one port has no manikin that can be identified.
    // Variant 255 is still listed, as not compatible, and the manikin on port 1 shows -1 for both
    // counts.
    EXPECT_EQ(output, record(dev + "0", 40, adultLegacy, "", "2.0.1.77", "A000000001", 1000, 500) +
                          record(dev + "1", 42, adultLegacy, "", "3.1.0.1234", "SN00000002", -1, -1) +
                          record(dev + "2", 39, current, "", "3.1.0.1234", "0000000000", 1000, 500) +
                          record(dev + "3", 41, "Vivax Baby Trax (legacy)", "", "3.1.0.1234", "SN00000004", 1000, 500) +
                          record(dev + "4", 38, current, "", "3.1.0.1234", "SN00000005", 1000, 500) +
                          record(dev + "5", 43, current, "", "3.4.0.2001", "SN00000006", 1000, 500) +
                          record(dev + "6", 255, "Not compatible", "", "3.1.0.1234", "SN00000007", 1000, 500) +
                          "{\"candidatePorts\":8}\n");

    // Asked to end, the bench takes its roots down.
    bench.signal(SIGTERM);
    // The bench has 10 s to end after the signal.
    EXPECT_TRUE(bench.waitUntil(Clock::now() + 10s)) << bench.err();
}

}  // namespace
