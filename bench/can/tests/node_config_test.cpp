/*
 * Checks how node descriptions in JSON become node settings, and how a version text is read out of
 * a firmware image. Accepted input is compared field by field, and rejected input by its exact
 * error message, so rewording a message in the parser breaks these tests. The parser reports
 * failure through its return value, which is why each test looks at the result before it reads the
 * settings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bench/can/firmware_version.hpp"
#include "bench/can/node_config.hpp"

namespace bench {
namespace {

using nlohmann::json;

TEST(NodeConfig, ReadsEveryField) {
    auto config = parseNodeConfig(json::parse(R"({
        "nodeId": 2, "extendedId": "0x1234", "uniqueId": "0x0000AABBCCDD", "mode": "boot",
        "config": { "10": 2365, "0x80": "0x12345678" }, "versions": { "1": "1.0.0", "2": "2.3.1" },
        "window": 100, "restartMs": 7, "eraseMs": 8,
        "faults": { "silent": true, "refuseBootloader": true, "refuseApplication": true,
                    "refuseDownload": true, "shortStartAck": true, "refuseDataAfter": 30,
                    "silentFinish": true, "silentAfterBytes": 600, "flood": 3, "slowRejoin": 4000 } })"));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->extendedId, 0x1234u);
    // Numbers may be given as JSON numbers or as hexadecimal text; leading zeros do not count.
    EXPECT_EQ(config->uniqueId, 0xAABBCCDDu);
    EXPECT_EQ(config->mode, NodeMode::BootLoader);
    // Parameter 7 is not in the JSON: it comes from nodeId 2. The second number of each entry is
    // the width in bytes, so 2365 takes 2 and 0x12345678 takes 4.
    EXPECT_EQ(config->config, (ConfigMemory{{7, {2, 2}}, {10, {2365, 2}}, {0x80, {0x12345678, 4}}}));
    EXPECT_EQ(config->versions, (std::map<std::uint8_t, std::string>{{1, "1.0.0"}, {2, "2.3.1"}}));
    EXPECT_EQ(config->window, 100);
    EXPECT_EQ(config->restartMs, 7u);
    EXPECT_EQ(config->eraseMs, 8u);
    const NodeFaults& faults = config->faults;
    EXPECT_TRUE(faults.silent && faults.refuseBootloader && faults.refuseApplication && faults.refuseDownload &&
                faults.shortStartAck && faults.silentFinish);
    EXPECT_EQ(faults.refuseDataAfter, 30u);
    EXPECT_EQ(faults.silentAfterBytes, 600u);
    EXPECT_EQ(faults.flood, 3u);
    EXPECT_EQ(faults.slowRejoinMs, 4000u);
}

TEST(NodeConfig, DefaultsOfAMinimalNode) {
    auto config = parseNodeConfig(json::parse(R"({ "extendedId": 5 })"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->mode, NodeMode::Application);
    // Without a nodeId there is no parameter 7 either, so the memory is wholly empty.
    EXPECT_TRUE(config->config.empty());
    EXPECT_EQ(config->window, 240);
    EXPECT_FALSE(config->faults.silent);
}

TEST(NodeConfig, RejectsWhatItCannotSimulate) {
    // Several cases sit just past a limit: 0x20000000 is 536870912, one more than the largest
    // 29-bit identifier, 0x1000000000000 is one more than 48 bits hold, and the version text has
    // 25 characters where 24 are allowed. The misspelt keys must be errors, or a test with a typo
    // would run without its fault.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({})", "node: extendedId is missing"},
        {R"({ "extendedId": "0x20000000" })", "extendedId: 536870912 is above 536870911"},
        {R"({ "extendedId": 1, "nodeId": 128 })", "nodeId: 0 and 128 are not node ids"},
        {R"({ "extendedId": 1, "nodeId": 256 })", "nodeId: 256 is above 255"},
        {R"({ "extendedId": 1, "uniqueId": "0x1000000000000" })", "uniqueId: 281474976710656 is above 281474976710655"},
        {R"({ "extendedId": 1, "mode": "sleeping" })", "mode: expected \"application\" or \"boot\""},
        {R"({ "extendedId": 1, "versions": { "2": "1234567890123456789012345" } })",
         "versions.2: expected a text of at most 24 characters"},
        {R"({ "extendedId": 1, "config": { "300": 1 } })", "config: parameter \"300\" is not a number from 0 to 255"},
        {R"({ "extendedId": 1, "window": 70000 })", "window: 70000 is above 65535"},
        {R"({ "extendedId": 1, "faults": { "silnet": true } })", "faults: unknown key \"silnet\""},
        {R"({ "extendedId": 1, "faults": { "silent": 1 } })", "faults.silent: expected true or false"},
        {R"({ "extendedId": 1, "faults": { "silentAfterBytes": -1 } })", "faults.silentAfterBytes: negative number"},
        {R"({ "extendedId": 1, "nodeid": 2 })", "node: unknown key \"nodeid\""},
    };
    for (const auto& [text, message] : cases) {
        auto config = parseNodeConfig(json::parse(text));
        ASSERT_FALSE(config) << text;
        EXPECT_EQ(config.error().message, message) << text;
    }
}

TEST(NodeConfig, ListNamesTheBadEntry) {
    // The list puts the index of the entry, counted from 0, in front of the entry's own message.
    auto list = parseNodeList(json::parse(R"([{ "extendedId": 1 }, { "extendedId": -1 }])"));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, "nodes[1]: extendedId: negative number");
    // A null JSON value is accepted as a list.
    EXPECT_TRUE(parseNodeList(json()));
}

TEST(FirmwareVersion, ReadsTheHeaderField) {
    std::vector<std::uint8_t> image(38, 0);
    // An image of 37 bytes is too short to have a version, which differs from the empty version
    // that 38 zero bytes give.
    EXPECT_EQ(versionOfFirmwareImage(std::span(image).first(37)), std::nullopt);
    EXPECT_EQ(versionOfFirmwareImage(image), "");
    const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWX";
    std::copy(full.begin(), full.end(), image.begin() + 10);
    EXPECT_EQ(versionOfFirmwareImage(image), full);  // 24 characters, no terminator
    // The text starts at offset 10, so a zero at 13 ends it after three characters.
    image[13] = 0;
    EXPECT_EQ(versionOfFirmwareImage(image), "ABC");
}

}  // namespace
}  // namespace bench
