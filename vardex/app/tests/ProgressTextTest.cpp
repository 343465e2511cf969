/*
 * Checks how progress output is cut down for plain text: stripProgress removes percentages that
 * were meant to be overwritten in place, and HeadlessUpgradeView prints only some of the phase
 * messages it is sent. The view keeps state between calls, so the order of the calls in its test
 * is part of the test.
 */
#include <gtest/gtest.h>

#include "vardex/app/HeadlessUpgradeView.h"
#include "vardex/app/ProgressText.h"

namespace vardex {
namespace {

TEST(ProgressText, StripsTheUpdatersInPlaceDisplay) {
    struct Case {
        std::string line;
        std::string stripped;
    };
    // A percentage field is five characters wide, as in "  0 %", " 10 %" and "100 %", and five
    // backspaces wipe it. "47 %" at the start of a line has only four and stays, as do four
    // backspaces.
    const std::vector<Case> cases{
        {"Updating node 2   0 %\b\b\b\b\b 10 %\b\b\b\b\b 20 %", "Updating node 2 "},
        {"x\b\b\b\b\b 40 %y", "xy"},
        {"47 % stays, 100 % goes", "47 % stays,  goes"},
        {"\b\b\b\b one short", "\b\b\b\b one short"},
        {"no progress", "no progress"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stripProgress(c.line), c.stripped) << c.line;
}

TEST(ProgressText, ReplacementsAreNeverSearchedAgain) {
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("abab", "ab", "b"), "bb");
    EXPECT_EQ(replaceAll("xyz", "", "-"), "xyz");
    // Fragments go one after the other: pieces joined into an earlier one stay.
    EXPECT_EQ(stripProgress("\b\b\b 10 %\b\b"), "\b\b\b\b\b");
}

TEST(HeadlessView, PrintsEachPhaseAtEveryTenthPercent) {
    std::ostringstream out;
    std::ostringstream errors;
    HeadlessUpgradeView view(out, errors);
    // 3 and 9 fall in the same ten as 0, and 59 in the same as 55, so they print nothing; 55 is
    // printed although 50 never came.
    for (int percent : {0, 3, 9, 10, 55, 59, 100}) {
        view.setPhase("Manikin : Upgrading - Erase Phase (" + std::to_string(percent) + "%)...");
    }
    view.setPhase("Manikin : Upgrading - Download Phase (0%)...");
    view.setTitle("Mankin software successfully updated!");
    view.setTitle("Mankin software successfully updated!");
    view.writeRunOutput("Error: something\n");
    EXPECT_EQ(out.str(),
              "Manikin : Upgrading - Erase Phase (0%)...\n"
              "Manikin : Upgrading - Erase Phase (10%)...\n"
              "Manikin : Upgrading - Erase Phase (55%)...\n"
              "Manikin : Upgrading - Erase Phase (100%)...\n"
              "Manikin : Upgrading - Download Phase (0%)...\n"
              "Mankin software successfully updated!\n");
    EXPECT_EQ(errors.str(), "Error: something\n");
}

}  // namespace
}  // namespace vardex
