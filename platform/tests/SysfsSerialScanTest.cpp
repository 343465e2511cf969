/*
 * Builds small fake sysfs trees and checks what scanSerialPorts makes of them: which entries are
 * listed, in what order, and when an instance path can be formed.
 */
#include "platform/SysfsSerialScan.h"

#include <gtest/gtest.h>

#include "platform/testing/FakeSysfs.h"

namespace platform {
namespace {

using testing::FakeSysfs;

TEST(SysfsSerialScan, ListsDeviceEntriesInNameOrderWithTheirInstancePaths) {
    FakeSysfs sysfs;
    // ttyACM1 is added before ttyACM0, so the expected order cannot come from the order of
    // creation. Four entries go in and three come out, as the virtual one is left out.
    sysfs.addUsbTty("ttyACM1", 2, "1a3a", "0008");
    sysfs.addUsbTty("ttyACM0", 1, "0483", "5740", "SIM0001");
    sysfs.addUsbTty("ttyUSB0", 3, "1a3a", "0008", "X", "ftdi_sio");
    sysfs.addVirtualTty("tty0");

    SerialScan scan = scanSerialPorts(sysfs.roots());

    ASSERT_TRUE(scan.treeFound);
    ASSERT_EQ(scan.ports.size(), 3u);
    const std::string dev = sysfs.roots().devDir;
    EXPECT_EQ(scan.ports[0].name, "ttyACM0");
    EXPECT_TRUE(scan.ports[0].usbSerialDriver);
    EXPECT_EQ(scan.ports[0].instancePath, "USB\\VID_0483&PID_5740\\SIM0001");
    EXPECT_EQ(scan.ports[0].portPath, dev + "/ttyACM0");
    EXPECT_EQ(scan.ports[1].instancePath, "USB\\VID_1A3A&PID_0008\\1-2");  // no serial: folder name
    EXPECT_EQ(scan.ports[2].name, "ttyUSB0");
    EXPECT_FALSE(scan.ports[2].usbSerialDriver);
    EXPECT_EQ(scan.ports[2].instancePath, "");
}

TEST(SysfsSerialScan, MalformedUsbIdsGiveNoInstancePath) {
    FakeSysfs sysfs;
    // The vendor id contains "&", the character that separates the fields of an instance path. The
    // port is still listed, only without a path.
    sysfs.addUsbTty("ttyACM0", 1, "1a3a&pid_0008", "0008");
    SerialScan scan = scanSerialPorts(sysfs.roots());
    ASSERT_EQ(scan.ports.size(), 1u);
    EXPECT_EQ(scan.ports[0].instancePath, "");
}

TEST(SysfsSerialScan, MissingTreeIsReportedAndEmpty) {
    SerialScan scan = scanSerialPorts({"/nonexistent/sysfs-root", "/dev"});
    EXPECT_FALSE(scan.treeFound);
    EXPECT_TRUE(scan.ports.empty());
}

}  // namespace
}  // namespace platform
