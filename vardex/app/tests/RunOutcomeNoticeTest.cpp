#include <gtest/gtest.h>

#include "RunOutcomeNotice.h"

namespace vardex {
namespace {

TEST(RunOutcomeNotice, OnlyOutcomesThatNeedSomethingDoneAreAnnounced) {
    for (const std::int32_t quiet : {0, 4, 5, 6, 9, 10, -1}) {
        EXPECT_EQ(runOutcomeNotice(quiet, "/tmp/report.log"), std::nullopt) << quiet;
    }
    for (const std::int32_t announced : {1, 2, 3, 7, 8}) {
        EXPECT_NE(runOutcomeNotice(announced, "/tmp/report.log"), std::nullopt) << announced;
    }
}

TEST(RunOutcomeNotice, SaysWhatToDoAndWhereTheReportIs) {
    EXPECT_EQ(runOutcomeNotice(1, "/tmp/PC_Vardex_16-12-2026-10-00-00.log"),
              "vardex: the run ended with \"No Manikins connected\" (exit code 1): no manikin answered on a serial "
              "port; connect the manikin by its USB cable, switch it on and run vardex again. The report is in "
              "/tmp/PC_Vardex_16-12-2026-10-00-00.log.\n");
    // A report that could not be written is not pointed at.
    EXPECT_EQ(runOutcomeNotice(7, ""),
              "vardex: the run ended with \"Supervised upgrade needed (Manikin in DFU mode)\" (exit code 7): a "
              "manikin waits in its boot loader (DFU mode); run vardex without --silent on a desktop to upgrade "
              "it under supervision, or write its image with \"vardexctl dfu-write FILE\".\n");
}

// A failed run names what failed instead of sending the reader to a report that may not
// say it.
// Ports this user may not open count as occupied; the closing line blames the rights, not
// another program.
TEST(RunOutcomeNotice, AnOccupiedPortForLackOfRightsSaysSo) {
    EXPECT_EQ(
        runOutcomeNotice(8, "/tmp/r.log", "this user may not open the serial port of the manikin on /dev/ttyACM0"),
        "vardex: the run ended with \"Manikins occupied by other application\" (exit code 8): this user may not "
        "open the serial port of the manikin on /dev/ttyACM0. The report is in /tmp/r.log.\n");
}

TEST(RunOutcomeNotice, AFailedRunNamesItsCause) {
    EXPECT_EQ(runOutcomeNotice(2, "/tmp/r.log", "the main board of the manikin on /dev/ttyACM0 was not written"),
              "vardex: the run ended with \"ERROR: Upgrade failed\" (exit code 2): the main board of the manikin on "
              "/dev/ttyACM0 was not written; mend that and run vardex again. The report is in /tmp/r.log.\n");
    EXPECT_EQ(runOutcomeNotice(2, ""),
              "vardex: the run ended with \"ERROR: Upgrade failed\" (exit code 2): the lines above say what failed; "
              "mend that and run vardex again.\n");
}

}  // namespace
}  // namespace vardex
