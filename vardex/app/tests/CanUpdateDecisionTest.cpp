/*
 * Runs a table of single CAN report lines through canLineNeedsWrite, each without and with force,
 * and checks whether the line calls for a write.
 */
#include <gtest/gtest.h>

#include "CanUpdateDecision.h"

namespace vardex {
namespace {

TEST(CanUpdateDecision, OnlyAFileThatSortsAfterTheNodesVersionIsWritten) {
    struct Case {
        const char* line;
        bool needed;
        // Force skips the version comparison, not the need for an Expect= mark: Ver=2.1.0 with
        // Expect=2.0.0 turns true, an unmarked line stays false.
        bool neededWithForce;
    };
    // Bytes must compare as unsigned: 0xC3 ranks above 'z' (0x7A), so that row needs no write;
    // signed chars would reverse it.
    const std::vector<Case> cases{
        {"Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0", true, true},
        {"Node=2\tAppId=42\tVer=2.1.0\tExpect=2.0.0", false, true},
        // Byte order, as nodeflash compares: 1.10 sorts before 1.9.
        {"Node=2\tAppId=42\tVer=1.9\tExpect=1.10", false, true},
        {"Node=2\tAppId=42\tVer=1.2.3\tExpect=1.2.4\r", true, true},
        {"Node=8\tAppId=7_canlib\tVer=\tExpect=1.1", true, true},
        {"Node=2\tAppId=42\tVer=\xC3\xA9\tExpect=z", false, true},
        {"Node=2\tAppId=42\tVer=2.0.0", false, false},
        // A line of another form that is marked still counts.
        {"Node 5 Boot Expect=1.1.0", true, true},
        {"Modules in app mode: 1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canLineNeedsWrite(c.line, false), c.needed) << c.line;
        EXPECT_EQ(canLineNeedsWrite(c.line, true), c.neededWithForce) << c.line;
    }
}

}  // namespace
}  // namespace vardex
