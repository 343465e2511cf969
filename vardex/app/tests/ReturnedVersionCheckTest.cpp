/*
 * Runs checkReturnedVersion against a scripted port instead of a real manikin. Each test passes
 * the port, a stop function and, where silence matters, a time limit, then checks the outcome, the
 * exact text for the user and how often the port was asked.
 */
#include "ReturnedVersionCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vardex {
namespace {

using namespace std::chrono_literals;

const UpdateSettings kSettings{"adult.dfu", "baby.dfu", "current.dfu", "2.0.0.5", "2.1.0.6", "3.1.0.1234"};
const ReturnedManikin kAdult{"the manikin A1 on /dev/ttyACM0", "/dev/ttyACM0", ModelFamily::AdultLegacy};

// The manikin answers on its port after `silentAsks` asks, with `version`.
struct Port {
    int silentAsks;
    std::string version;
    int asked = 0;
    std::optional<std::string> operator()(const std::string& port) {
        EXPECT_EQ(port, "/dev/ttyACM0");
        // The count rises on silent asks too: with silentAsks 2, asks one and two give nothing and
        // the third gives the version.
        if (asked++ < silentAsks) return std::nullopt;
        return version;
    }
};

TEST(ReturnedVersion, IsReadOnceTheManikinAnswersAndComparedAsText) {
    Port port{2, "2.0.0.5"};
    // std::ref keeps the count in this Port; a copied callable would leave `asked` at 0 here.
    const ReturnedVersion same =
        checkReturnedVersion(kAdult, kSettings, "update.ini", std::ref(port), [] { return false; });
    EXPECT_EQ(same.outcome, ReturnedVersion::Outcome::Expected);
    EXPECT_EQ(same.text, "");
    EXPECT_EQ(port.asked, 3);

    Port other{0, "2.1.0.6"};
    const ReturnedVersion different =
        checkReturnedVersion(kAdult, kSettings, "update.ini", std::ref(other), [] { return false; });
    EXPECT_EQ(different.outcome, ReturnedVersion::Outcome::Different);
    EXPECT_EQ(other.asked, 1);
    EXPECT_EQ(different.text,
              "the manikin A1 on /dev/ttyACM0 reports firmware version \"2.1.0.6\" after its upgrade, where "
              "VAVER= in " +
                  settingsFileLocation("update.ini") +
                  " expects \"2.0.0.5\"; check that VA= names the image of that version (it names "
                  "\"adult.dfu\") and that VAVER= holds the version that image carries, else every run "
                  "writes the board again");
}

TEST(ReturnedVersion, AManikinThatDoesNotAnswerIsNamedAndAStopEndsTheWait) {
    Port silent{1000, ""};
    const ReturnedVersion unanswered = checkReturnedVersion(
        kAdult, kSettings, "update.ini", std::ref(silent), [] { return false; }, 600ms);
    EXPECT_EQ(unanswered.outcome, ReturnedVersion::Outcome::Unanswered);
    // The 600 ms limit reads as "1 s" in the text, not as 0 s.
    EXPECT_EQ(unanswered.text,
              "the manikin A1 on /dev/ttyACM0 did not answer on its port within 1 s of its upgrade, so the version it "
              "runs was not checked; \"vardex --info\" shows it");
    EXPECT_GE(silent.asked, 2);

    Port stopped{1000, ""};
    const ReturnedVersion none = checkReturnedVersion(
        kAdult, kSettings, "update.ini", std::ref(stopped), [] { return true; }, 10s);
    EXPECT_EQ(none.text, "");
    // The stop holds from the outset, yet the port is still asked once.
    EXPECT_EQ(stopped.asked, 1);
}

}  // namespace
}  // namespace vardex
