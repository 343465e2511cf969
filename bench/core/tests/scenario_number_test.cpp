/*
 * Checks two parsers with tables and single cases. Number values, given as JSON integers or as
 * decimal or hex text, must come out exact or be refused, with the limits of 64 bits tested from
 * both sides. USB identities are read from JSON objects, and their ids are also formatted back to
 * text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bench/core/scenario_number.hpp"
#include "bench/core/usb_identity.hpp"

namespace bench {
namespace {

using nlohmann::json;

// The largest 64-bit value is given as text, and leading zeros after the prefix do not count.
TEST(ScenarioNumber, AcceptsNumbersAndNumberTexts) {
    const std::vector<std::pair<json, std::uint64_t>> good = {
        {json(42), 42},           {json("42"), 42},
        {json("0x1234"), 0x1234}, {json("0X0000AABBCCDD"), 0xAABBCCDD},
        {json("0"), 0},           {json("18446744073709551615"), 18446744073709551615ull},
    };
    for (const auto& [value, expected] : good) {
        auto parsed = parseScenarioNumber(value);
        ASSERT_TRUE(parsed) << value.dump() << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, expected) << value.dump();
    }
}

// The last text is one above the 64-bit maximum, so it must fail rather than wrap to 0.
TEST(ScenarioNumber, RejectsEverythingElse) {
    const std::vector<json> bad = {json(-1),    json(1.5),     json(""),      json("0x"),
                                   json("12a"), json(" 12"),   json("-3"),    json("+3"),
                                   json(true),  json(nullptr), json::array(), json("18446744073709551616")};
    for (const json& value : bad) {
        EXPECT_FALSE(parseScenarioNumber(value)) << value.dump();
    }
}

// The limit is inclusive: 255 passes, 256 fails with the caller's name in the message.
TEST(ScenarioNumber, BoundedFormNamesTheValue) {
    EXPECT_EQ(*parseScenarioNumber(json("0xFF"), 255, "nodeId"), 255u);
    auto tooBig = parseScenarioNumber(json(256), 255, "nodeId");
    ASSERT_FALSE(tooBig);
    EXPECT_EQ(tooBig.error().message, "nodeId: 256 is above 255");
}

TEST(UsbIdentity, ParsesHexTextsAndDefaults) {
    // Ids are hex with or without the prefix, so "1A3A" gives 0x1a3a.
    auto identity = parseUsbIdentity(json::parse(R"({"vendor":"1A3A","product":"0x0008","serial":"SIM0001"})"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->vendor, 0x1a3a);
    EXPECT_EQ(identity->product, 0x0008);
    EXPECT_EQ(identity->serial, "SIM0001");
    EXPECT_EQ(formatUsbId(identity->vendor), "1a3a");
    EXPECT_EQ(formatUsbId(8), "0008");

    // Five digits do not fit a 16-bit id.
    EXPECT_FALSE(parseUsbIdentity(json::parse(R"({"vendor":"12345"})")));
    EXPECT_FALSE(parseUsbIdentity(json::parse(R"({"serial":"a\nb"})")));
    EXPECT_FALSE(parseUsbIdentity(json::parse(R"({"serial":7})")));
    EXPECT_FALSE(parseUsbIdentity(json::parse(R"({"product":"zz"})")));
}

}  // namespace
}  // namespace bench
