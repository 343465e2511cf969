/*
 * Builds a small imitation of the system's device tree and checks which serial ports VivaxManikins
 * takes for manikins. A port must use the right driver and match a known pair of vendor and
 * product, searched for as text in its instance path. The trace output is compared exactly, and
 * the last test fixes the starting values of a record.
 */
#include "PortDiscovery.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/testing/FakeSysfs.h"
#include "vardex/link/VivaxManikins.h"

namespace vardex {
namespace {

using platform::testing::FakeSysfs;

std::vector<std::string> portPathsOf(const std::vector<ManikinInfo>& records) {
    std::vector<std::string> paths;
    for (const ManikinInfo& record : records) {
        paths.push_back(record.portPath);
    }
    return paths;
}

TEST(PortDiscovery, KeepsManikinPortsOfTheUsbSerialDriverInOrder) {
    FakeSysfs sysfs;
    sysfs.addUsbTty("ttyACM0", 1, "1A3A", "0008");             // upper case ids
    sysfs.addUsbTty("ttyACM1", 2, "1a3a", "0006");             // not a manikin product
    sysfs.addUsbTty("ttyACM2", 3, "0483", "5740", "SIM0003");  // the chip vendor's port
    sysfs.addUsbTty("ttyACM3", 4, "0483", "0007");             // product of the other vendor
    // The ids would fit; the driver is what rules this port out.
    sysfs.addUsbTty("ttyUSB0", 5, "1a3a", "0009", std::nullopt, "ftdi_sio");
    sysfs.addUsbTty("ttyACM10", 6, "1a3a", "0007");
    sysfs.addVirtualTty("tty1");
    std::ostringstream trace;

    VivaxManikins manikins(sysfs.roots(), trace);
    EXPECT_EQ(manikins.discoverPorts(), 3);

    const std::string dev = sysfs.roots().devDir + "/";
    // The order is that of the names as text, so ttyACM10 comes before ttyACM2 although it was
    // added last.
    EXPECT_EQ(portPathsOf(manikins.candidatePorts()),
              (std::vector<std::string>{dev + "ttyACM0", dev + "ttyACM10", dev + "ttyACM2"}));
    // Counts the USB ports before the ids and the driver are judged: six were added, three are
    // kept, and the virtual terminal is not included.
    EXPECT_EQ(trace.str(), "\nNumber of values: 6\n");
    // Discovery fills in the path alone; everything else keeps its initial value until the manikin
    // is asked.
    ManikinInfo onlyPath;
    onlyPath.portPath = dev + "ttyACM0";
    EXPECT_EQ(manikins.candidatePorts()[0], onlyPath);
}

TEST(PortDiscovery, SerialTextIsPartOfTheMatchedPath) {
    FakeSysfs sysfs;
    // Vendor and product are independent substrings of the whole instance path.
    sysfs.addUsbTty("ttyACM0", 1, "1a3a", "0001", "PID_0008");
    std::ostringstream trace;
    VivaxManikins manikins(sysfs.roots(), trace);
    // Product 0001 would not match, but the serial text contains PID_0008 and that is enough.
    EXPECT_EQ(manikins.discoverPorts(), 1);
}

TEST(PortDiscovery, NoTreeGivesNothingAndPrintsNothing) {
    std::ostringstream trace;
    VivaxManikins manikins({"/nonexistent/sys", "/nonexistent/dev"}, trace);
    EXPECT_EQ(manikins.discoverPorts(), 0);
    // The count line is left out when there is nothing to count, both for a missing tree and for
    // an empty one.
    EXPECT_EQ(trace.str(), "");
    FakeSysfs emptyTree;
    VivaxManikins none(emptyTree.roots(), trace);
    EXPECT_EQ(none.discoverPorts(), 0);
    EXPECT_EQ(trace.str(), "");
}

TEST(ManikinInfo, InitialValuesAndCopies) {
    ManikinInfo record;
    // 255 is also what identification reports for a manikin it cannot place.
    EXPECT_EQ(record.variantId, 255);
    EXPECT_EQ(record.modelName, "Not compatible");
    EXPECT_EQ(record.modelSuffix, "");
    EXPECT_EQ(record.firmwareVersion, "");
    EXPECT_EQ(record.serialNumber, "");
    EXPECT_EQ(record.compressionCount, 0);
    EXPECT_EQ(record.ventilationCount, 0);
    EXPECT_FALSE(record.canUpdateNeeded);
    EXPECT_EQ(record.portPath, "");
    ManikinInfo copy = record;
    copy.canUpdateNeeded = true;
    EXPECT_FALSE(record.canUpdateNeeded);
}

}  // namespace
}  // namespace vardex
