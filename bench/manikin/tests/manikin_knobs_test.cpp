/*
 * Checks how a manikin's JSON settings are read into knobs, and how a firmware version is found
 * inside an image. Parsing returns either the knobs or an error with a message, so the tests look
 * at both outcomes. The number passed beside the JSON is the manikin's index, which shapes the
 * default serial number.
 */
#include "bench/manikin/manikin_knobs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bench/manikin/image_version.hpp"

namespace bench {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(ManikinKnobs, DefaultsAndEveryKnob) {
    // A null JSON value stands for no settings at all. The serial counts from one, so index 4
    // gives SN00000005.
    auto defaults = parseManikinKnobs(json(), 4);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->serial, "SN00000005");
    EXPECT_EQ(defaults->model, 18);
    EXPECT_TRUE(defaults->canProxy);

    // Numbers may come as JSON numbers or as text: "0x10" is read as 16, while "10" is decimal
    // ten. The last part of the version may be negative.
    auto knobs = parseManikinKnobs(json::parse(R"({
        "model": "0x10", "variant": 40, "version": "2.7.1.-3", "serial": "0000000000",
        "compressions": null, "ventilations": 0, "silent": true, "unanswered": [16, "10"],
        "answerDelayMs": 20, "answerDelays": {"9": 1500}, "confirmSerialStore": false, "restartMs": 50
    })"),
                                   0);
    ASSERT_TRUE(knobs) << knobs.error().message;
    EXPECT_EQ(knobs->model, 16);
    EXPECT_EQ(knobs->variant, 40);
    EXPECT_EQ(knobs->version, (FirmwareVersion{2, 7, 1, -3}));
    EXPECT_EQ(knobs->serial, "0000000000");
    // An explicit null leaves the count without a value, which differs from the zero given for
    // ventilations.
    EXPECT_EQ(knobs->compressions, std::nullopt);
    EXPECT_EQ(knobs->ventilations, 0u);
    EXPECT_TRUE(knobs->silent);
    EXPECT_EQ(knobs->unanswered, (std::set<int>{10, 16}));
    // Command 9 has its own entry in answerDelays, which wins over answerDelayMs; command 10 has
    // none and gets the general 20 ms.
    EXPECT_EQ(knobs->delayFor(9), 1500ms);
    EXPECT_EQ(knobs->delayFor(10), 20ms);
    EXPECT_FALSE(knobs->confirmSerialStore);
    EXPECT_FALSE(knobs->canProxy);  // a legacy model has no CAN bus
    EXPECT_EQ(knobs->restartTime, 50ms);
}

TEST(ManikinKnobs, MistakesAreRefusedWithAReason) {
    const char* bad[] = {
        R"({"serial": "12345678901"})",
        R"({"version": "1.2.3"})",
        R"({"version": "256.0.0.1"})",
        R"({"version": "1.2.3.4x"})",
        R"({"model": "sixteen"})",
        R"({"variant": 256})",
        R"({"unanswered": 16})",
        R"({"answerDelays": {"x": 1}})",
        R"({"silent": "yes"})",
        R"({"compressions": -1})",
        R"([1])",
    };
    // Each text is valid JSON with one mistake in its content, so the refusal comes from the knob
    // parser and not from json::parse.
    for (const char* text : bad) {
        auto knobs = parseManikinKnobs(json::parse(text), 0);
        EXPECT_FALSE(knobs) << text;
        if (!knobs) {
            EXPECT_FALSE(knobs.error().message.empty());
        }
    }
}

TEST(ManikinKnobs, MisspeltKeysAreRefusedByName) {
    auto knobs = parseManikinKnobs(json::parse(R"({"model": 16, "compresions": 5})"), 0);
    ASSERT_FALSE(knobs);
    // The message must quote the key as it was written, so a typing mistake can be found from the
    // error alone.
    EXPECT_EQ(knobs.error().message, "manikin: unknown key \"compresions\"");
}

TEST(ImageVersion, ReadsTheVersionAnImageNames) {
    // The explicit length keeps the zero byte and the text behind it in the string; without it the
    // string would end at the zero. The version must stop there too.
    const std::string image = std::string("\x01\x02junk VERSION=4.0.2.17\0more", 27);
    EXPECT_EQ(versionOfImage(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size())),
              (FirmwareVersion{4, 0, 2, 17}));
    // Two of the four version parts are not enough, and the result is empty instead of a version
    // filled up with zeros.
    const std::string none = "VERSION=4.0";
    EXPECT_EQ(versionOfImage(std::span(reinterpret_cast<const std::uint8_t*>(none.data()), none.size())), std::nullopt);
    EXPECT_EQ(versionOfImage({}), std::nullopt);
}

}  // namespace
}  // namespace bench
