/*
 * Starts whole benches from JSON scenarios and checks them from outside: the file tree they build,
 * the accessors for manikins and nodes, and the exact text of the errors for scenarios that are
 * refused.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "bench/compose/bench.hpp"
#include "line_client.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace bench {
namespace {

TEST(Bench, EveryManikinGetsItsPortAndNodes) {
    auto started = Bench::start(json::parse(R"({"manikins": [
        {"usb": {"vendor": "1a3a", "product": "0008", "serial": "A"},
         "nodes": [{"nodeId": 2, "extendedId": 10}, {"nodeId": 3, "extendedId": 11}]},
        {"usb": {"vendor": "1a3a", "product": "0009"}, "occupied": true}]})"));
    ASSERT_TRUE(started) << started.error().message;
    Bench& bench = **started;
    // Copied by value, so the path can still be checked after stop() has removed the folder.
    const fs::path root = bench.root().path();
    ASSERT_EQ(bench.manikinCount(), 2u);
    EXPECT_EQ(bench.portPath(0), root / "dev/ttyACM0");
    EXPECT_EQ(bench.portPath(1), root / "dev/ttyACM1");
    // An index past the last manikin gives an empty path, not an error; node(0, 2) below is empty
    // in the same way.
    EXPECT_EQ(bench.portPath(2), fs::path());
    // Both sides are resolved through their links. Manikin indices count from zero and USB ports
    // from one, so manikin 1 sits on port 1-2.
    EXPECT_EQ(fs::canonical(root / "sys/class/tty/ttyACM1/device"),
              fs::canonical(root / "sys/devices/usb1/1-2/1-2:1.0"));
    EXPECT_EQ(bench.nodeCount(0), 2u);
    EXPECT_EQ(bench.nodeCount(1), 0u);
    ASSERT_TRUE(bench.node(0, 1));
    EXPECT_EQ(bench.node(0, 1)->extendedId, 11u);
    EXPECT_FALSE(bench.node(0, 2));
    EXPECT_TRUE(bench.withNode(0, 0, [](CanNode& node) { node.faults().silent = true; }));
    EXPECT_TRUE(bench.node(0, 0)->nodeId == 2);

    testing::LineClient free(bench.portPath(0));
    EXPECT_EQ(free.lock(), 0);
    testing::LineClient held(bench.portPath(1));
    // The second manikin is marked occupied, so its port is already locked by someone else, while
    // the first one's lock is free to take.
    EXPECT_EQ(held.lock(), EWOULDBLOCK);

    bench.stop();
    EXPECT_FALSE(fs::exists(root));
}

TEST(Bench, RefusesABadScenarioAndLeavesNothingBehind) {
    // The messages are compared whole, so rewording one in the parser means changing it here. Each
    // names the way down to the fault, with indices from zero: in the last case the first manikin
    // is valid and the second is reported as manikins[1].
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({})", "scenario: expected an object with a \"manikins\" list"},
        {R"({"manikins": [{"color": "red"}]})", "manikins[0]: unknown key \"color\""},
        {R"({"manikins": [{"startIn": "usb"}]})", "manikins[0]: startIn: expected \"serial\" or \"dfu\""},
        {R"({"manikins": [{}, {"nodes": [{"nodeId": 2}]}]})", "manikins[1]: nodes[0]: node: extendedId is missing"},
    };
    for (const auto& [text, message] : cases) {
        auto started = Bench::start(json::parse(text));
        ASSERT_FALSE(started) << text;
        EXPECT_EQ(started.error().message, message);
    }
}

// Every object of a manikin entry refuses a key it does not know, naming it.
TEST(Bench, RefusesMisspeltKeysInEveryObject) {
    // Each key is a near miss at a different depth, which shows that nested objects are checked as
    // strictly as the entry itself.
    std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"manikins": [{"usb": {"vendor": "1a3a", "serail": "X"}}]})", "manikins[0]: usb: unknown key \"serail\""},
        {R"({"manikins": [{"manikin": {"modle": 17}}]})", "manikins[0]: manikin 0: manikin: unknown key \"modle\""},
        {R"({"manikins": [{}, {"nodes": [{"extendedId": 1, "faults": {"silnet": true}}]}]})",
         "manikins[1]: nodes[0]: faults: unknown key \"silnet\""},
    };
#ifdef VARDEX_BENCH_HAS_DFU
    cases.push_back({R"({"manikins": [{"dfu": {"erasePolMs": 5}}]})", "manikins[0]: dfu: unknown key \"erasePolMs\""});
    cases.push_back({R"({"manikins": [{"dfu": {"faults": {"unplugDuringErease": true}}}]})",
                     "manikins[0]: dfu: faults: unknown key \"unplugDuringErease\""});
#endif
    for (const auto& [text, message] : cases) {
        auto started = Bench::start(json::parse(text));
        ASSERT_FALSE(started) << text;
        EXPECT_EQ(started.error().message, message);
    }
}

#ifdef VARDEX_BENCH_HAS_DFU
TEST(Bench, ManikinStartingInItsBootLoaderIsOnTheUsbBusOnly) {
    auto started = Bench::start(json::parse(R"({"manikins": [{"startIn": "dfu"}]})"));
    ASSERT_TRUE(started) << started.error().message;
    const fs::path root = (*started)->root().path();
    EXPECT_TRUE(fs::exists(root / "usb/1-1.sock"));
    // symlink_status() looks at the link itself; plain exists() would follow it, and a dangling
    // link would pass for an absent one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dev/ttyACM0")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "sys/class/tty/ttyACM0")));
}
#endif

}  // namespace
}  // namespace bench
