/*
 * Checks how the boot loader's settings are parsed from JSON and how a version is found in a flash
 * image. The parser returns either a full set of settings or nothing plus an error text, so the
 * tests look at both the values and the messages. They cover defaults, numbers given in several
 * forms, malformed values and unknown keys.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bench/dfu/dfu_knobs.h"
#include "firmware_version.h"

namespace bench {
namespace {

TEST(DfuKnobs, ReadsNumbersFlagsAndDefaults) {
    std::string error;
    // A null document counts as no settings and yields the defaults; an empty array, by contrast,
    // is refused further down.
    const auto defaults = parseDfuKnobs(nlohmann::json(), error);
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->transferSize, 2048);
    EXPECT_EQ(defaults->faults.times, 1u);
    // Numbers may also be strings, in hexadecimal or decimal: "0x400" gives 1024 and "5" gives 5.
    const auto knobs = parseDfuKnobs(nlohmann::json::parse(R"({"transferSize": "0x400", "downloadPollMs": 3,
        "serial": "ABC", "faults": {"errorOnBlock": "5", "corruptByteAt": "0x08000010", "unplugDuringErase": true, "returnAfterMs": 250, "times": 4}})"),
                                     error);
    ASSERT_TRUE(knobs.has_value()) << error;
    EXPECT_EQ(knobs->transferSize, 1024);
    EXPECT_EQ(knobs->downloadPollMs, 3u);
    EXPECT_EQ(knobs->serial, "ABC");
    EXPECT_EQ(knobs->faults.errorOnBlock, 5u);
    EXPECT_EQ(knobs->faults.corruptByteAt, 0x08000010u);
    // An absent address stays empty instead of becoming 0, so no fault is staged by default.
    EXPECT_FALSE(defaults->faults.corruptByteAt.has_value());
    EXPECT_TRUE(knobs->faults.unplugDuringErase);
    EXPECT_EQ(knobs->faults.returnAfterMs, 250u);
    EXPECT_EQ(knobs->faults.times, 4u);
}

// A scenario built in code holds signed integers where one parsed from text holds unsigned ones.
TEST(DfuKnobs, ReadsNumbersOfAScenarioBuiltInCode) {
    std::string error;
    const auto knobs = parseDfuKnobs(
        nlohmann::json{{"erasePollMs", 7}, {"faults", {{"returnAfterMs", 300}, {"errorOnBlock", 5}, {"times", 4}}}},
        error);
    ASSERT_TRUE(knobs.has_value()) << error;
    EXPECT_EQ(knobs->erasePollMs, 7u);
    EXPECT_EQ(knobs->faults.returnAfterMs, 300u);
    EXPECT_EQ(knobs->faults.errorOnBlock, 5u);
    EXPECT_EQ(knobs->faults.times, 4u);
    // Negative numbers are refused and not wrapped into large unsigned ones; the message names the
    // key and its upper limit.
    EXPECT_FALSE(parseDfuKnobs(nlohmann::json{{"faults", {{"returnAfterMs", -300}}}}, error).has_value());
    EXPECT_EQ(error, "dfu: \"returnAfterMs\" must be a number up to 60000");
}

TEST(DfuKnobs, RefusesMalformedValuesWithAReason) {
    // Each entry breaks one rule: wrong container, out of range, not a number, or wrong type.
    // 70000 does not fit the 16-bit length of a USB request, and true must not pass as the number
    // 1.
    const std::vector<std::string> bad = {
        R"([])",
        R"({"transferSize": 0})",
        R"({"transferSize": 70000})",
        R"({"transferSize": "0xZZ"})",
        R"({"serial": 5})",
        R"({"faults": {"eraseFailure": "yes"}})",
        R"({"faults": []})",
        R"({"erasePollMs": -1})",
        R"({"faults": {"times": -1}})",
        R"({"faults": {"times": true}})",
    };
    for (const std::string& text : bad) {
        std::string error;
        EXPECT_FALSE(parseDfuKnobs(nlohmann::json::parse(text), error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A misspelt key is an error, because ignoring it would silently run a scenario with the default
// value. The message for a nested key also names the object it sits in.
TEST(DfuKnobs, RefusesMisspeltKeysByName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"transferSise": 1024})", "dfu: unknown key \"transferSise\""},
        {R"({"faults": {"errorOnBlok": 3}})", "dfu: faults: unknown key \"errorOnBlok\""},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(parseDfuKnobs(nlohmann::json::parse(text), error).has_value()) << text;
        EXPECT_EQ(error, message);
    }
}

TEST(FirmwareVersion, ReadsTheTextAfterTheMarker) {
    const auto bytes = [](std::string text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    // The length 21 is passed explicitly because the literal contains a zero byte, at which the
    // string would otherwise end. That zero also ends the version.
    EXPECT_EQ(findFirmwareVersion(bytes(std::string("\xFF\xFFVERSION=2.10.3\0tail", 21))), "2.10.3");
    // The byte 0x01 ends the text, and the second marker is not considered.
    EXPECT_EQ(findFirmwareVersion(bytes("xxVERSION=1.0\x01VERSION=9")), "1.0");
    // Forty digits are cut to the 31-character limit.
    EXPECT_EQ(findFirmwareVersion(bytes("VERSION=" + std::string(40, '7'))), std::string(31, '7'));
    // A marker with nothing behind it counts as no version, not as an empty one.
    EXPECT_FALSE(findFirmwareVersion(bytes("VERSION=")).has_value());
    EXPECT_FALSE(findFirmwareVersion(bytes("no marker here")).has_value());
}

}  // namespace
}  // namespace bench
