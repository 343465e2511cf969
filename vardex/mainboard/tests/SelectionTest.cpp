/*
 * Checks the small decisions that need no device: which list entry to take, which paths and
 * versions count as DFU, which memory targets stay selected, and when a silent run gives up. Each
 * test calls plain functions or a small object with fixed input. The last two tests depend on the
 * order of their calls, because the target list and the limits keep state between them.
 */
#include <gtest/gtest.h>

#include "vardex/mainboard/DeviceDiscovery.h"
#include "vardex/mainboard/SilentRunLimits.h"
#include "vardex/mainboard/TargetList.h"

namespace vardex {
namespace {

TEST(DeviceSelection, ChoosesTheRememberedDeviceByPrefix) {
    const std::vector<DeviceEntry> devices = {{"a", "\\\\?\\USB#VID_0483&PID_DF11#AAA#{X}"},
                                              {"b", "\\\\?\\USB#VID_0483&PID_DF11#BBB#{X}"},
                                              {"c", "\\\\?\\USB#VID_0483&PID_DF11#AAA#{Y}"}};
    // An empty list is the one case here that gives -1; with devices present some entry is always
    // chosen.
    EXPECT_EQ(chooseDeviceEntry({}, "anything"), -1);
    EXPECT_EQ(chooseDeviceEntry(devices, ""), 0);
    // The remembered text is in lower case and lacks the "#{X}" end, so the match ignores case and
    // needs just the beginning.
    EXPECT_EQ(chooseDeviceEntry(devices, "\\\\?\\usb#vid_0483&pid_df11#bbb"), 1);
    // Entry 0 is taken only when no later entry matches.
    EXPECT_EQ(chooseDeviceEntry(devices, "\\\\?\\usb#vid_0483&pid_df11#aaa"), 2);
    EXPECT_EQ(chooseDeviceEntry(devices, "\\\\?\\USB#VID_0483&PID_DF11#AAA#{X}"), 0);
    EXPECT_EQ(chooseDeviceEntry(devices, "\\\\?\\USB#OTHER"), 0);
}

TEST(DeviceSelection, VersionRangeAndInterfaceClassOfAPath) {
    // Both ends belong to the range: 0x011A and 0x011F pass, their outer neighbours fail.
    EXPECT_FALSE(isSupportedDfuVersion(0x0119));
    EXPECT_TRUE(isSupportedDfuVersion(0x011A));
    EXPECT_TRUE(isSupportedDfuVersion(0x011F));
    EXPECT_FALSE(isSupportedDfuVersion(0x0120));
    // Vendor and product are the same in this path and the next; the interface class at the end
    // decides.
    EXPECT_TRUE(isDfuModePath("\\\\?\\usb#vid_0483&pid_df11#x#{3fe809ab-fb91-4cb5-a643-69670d52366e}"));
    EXPECT_FALSE(isDfuModePath("\\\\?\\usb#vid_0483&pid_df11#x#{cb979912-5029-420a-aeb1-34fc0a7d5726}"));
    EXPECT_FALSE(isDfuModePath("short"));
}

TEST(TargetRows, SelectionSurvivesARebuild) {
    const std::vector<dfu::MappingEntry> mapping = {*dfu::parseMapping("@Internal Flash  /0x08000000/04*016Kg", 0),
                                                    *dfu::parseMapping("@Option Bytes  /0x1FFFC000/01*016 e", 1)};
    TargetList targets;
    targets.fill(mapping);
    ASSERT_EQ(targets.rows().size(), 2u);
    EXPECT_EQ(targets.rows()[1].targetId, "01");
    EXPECT_EQ(targets.rows()[1].sectorCount, "1 sectors...");
    EXPECT_EQ(targets.firstSelected(), 0);
    // Row 0 is what a fresh list selects, so the selection moves to row 1; otherwise a lost
    // selection would look like a kept one.
    targets.setSelected(0, false);
    targets.setSelected(1, true);
    targets.saveSelectionAndClear();
    EXPECT_EQ(targets.firstSelected(), -1);
    targets.fill(mapping);
    EXPECT_EQ(targets.firstSelected(), 1);
    EXPECT_EQ(targets.nextSelectedAfter(1), -1);
}

TEST(SilentLimits, GiveUpAfterSixtyIdleSecondsOrAFourthFailure) {
    SilentRunLimits limits(1000);
    EXPECT_FALSE(limits.idleTooLong(1059, false));
    EXPECT_TRUE(limits.idleTooLong(1060, false));
    SilentRunLimits busy(1000);
    // A check with a running operation restarts the idle time: 1109 is 109 seconds after the start
    // but 59 after 1050.
    EXPECT_FALSE(busy.idleTooLong(1050, true));
    EXPECT_FALSE(busy.idleTooLong(1109, false));
    // Three failures are allowed their retry, and the fourth ends the run.
    EXPECT_FALSE(busy.failedAgain());
    EXPECT_FALSE(busy.failedAgain());
    EXPECT_FALSE(busy.failedAgain());
    EXPECT_TRUE(busy.failedAgain());
    SilentRunLimits shorter(1000, 5);
    EXPECT_FALSE(shorter.idleTooLong(1004, false));
    EXPECT_TRUE(shorter.idleTooLong(1005, false));
}

}  // namespace
}  // namespace vardex
