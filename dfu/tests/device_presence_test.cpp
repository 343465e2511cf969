/*
 * Checks how DevicePresence keeps its list of plugged-in devices in step with a scripted bus that
 * counts opens and descriptor reads. The tests change the bus, call update() and compare the
 * states, the DFU paths and those counts. The argument of update() says whether new devices may be
 * opened now: with false they are listed as pending, with true they are opened and sorted into
 * identified, denied, unreadable or not DFU. The counts matter as much as the list, since they
 * show which devices are left alone on later updates.
 */
#include <gtest/gtest.h>

#include "dfu/device_presence.h"
#include "dfu/testing/scripted_bus.h"

namespace dfu {
namespace {

using testing::DescriptorTable;
using testing::ScriptedBus;
using testing::ScriptedDevice;

constexpr const char* flashTarget = "@Internal Flash  /0x08000000/04*016Kg";

// One flash target gives the device a single interface, which the keyboard test relies on when it
// patches a byte by offset. No transfer handler is set, as these tests go no further than
// descriptors.
ScriptedDevice bootLoader(const std::string& serial) {
    return {DescriptorTable::bootLoader(serial, {flashTarget}), {}, {}};
}

std::string dfuPath(const std::string& serial) {
    return "\\\\?\\usb#vid_0483&pid_df11#" + serial + "#{3fe809ab-fb91-4cb5-a643-69670d52366e}";
}

std::vector<std::string> pathsOf(const DevicePresence& presence) {
    std::vector<std::string> paths;
    for (const DfuInterface& found : presence.interfaces(InterfaceClass::dfuMode)) paths.push_back(found.path);
    return paths;
}

// Covers devices in whatever state they are, whereas pathsOf shows those already identified as
// DFU. Comparing both tells a device that is unknown from one that is known but not yet usable.
std::vector<PresenceState> statesOf(const DevicePresence& presence) {
    std::vector<PresenceState> states;
    for (const PresentDevice& device : presence.devices()) states.push_back(device.state);
    return states;
}

TEST(DevicePresence, ReadsEachDeviceOnceWhenItAppears) {
    ScriptedBus bus;
    bus.attach("1-1", bootLoader("AAA"));
    bus.attach("1-2", bootLoader("BBB"));
    DevicePresence presence(bus);
    presence.update(true);
    // Taken after the first update as the reference: five more updates must leave it unchanged,
    // whatever the exact number of reads is.
    const int reads = bus.descriptorReads("1-1");
    EXPECT_GT(reads, 0);
    for (int tick = 0; tick < 5; ++tick) presence.update(true);
    EXPECT_EQ(pathsOf(presence), (std::vector<std::string>{dfuPath("AAA"), dfuPath("BBB")}));
    EXPECT_EQ(bus.opens("1-1"), 1);
    EXPECT_EQ(bus.descriptorReads("1-1"), reads);
    EXPECT_EQ(presence.interfaces(InterfaceClass::dfuMode)[0].description, "STM Device in DFU Mode");
}

TEST(DevicePresence, ListsArrivalsWithoutTalkingToThemUntilAllowed) {
    ScriptedBus bus;
    bus.attach("1-1", bootLoader("AAA"));
    DevicePresence presence(bus);
    presence.update(true);
    bus.attach("1-2", bootLoader("BBB"));
    // The new device shows up as pending and is not opened, while the one identified earlier keeps
    // its path.
    presence.update(false);
    EXPECT_EQ(statesOf(presence), (std::vector<PresenceState>{PresenceState::identified, PresenceState::pending}));
    EXPECT_EQ(bus.opens("1-2"), 0);
    EXPECT_EQ(pathsOf(presence), std::vector<std::string>{dfuPath("AAA")});
    presence.update(true);
    EXPECT_EQ(pathsOf(presence), (std::vector<std::string>{dfuPath("AAA"), dfuPath("BBB")}));
}

TEST(DevicePresence, ForgetsDevicesThatLeaveAndReadsThemAgainWhenPluggedInAgain) {
    ScriptedBus bus;
    bus.attach("1-1", bootLoader("AAA"));
    DevicePresence presence(bus);
    presence.update(true);
    // Same port and same serial, with no update while it was away. The device must still count as
    // a new arrival, so its old path is dropped until it has been read again.
    bus.replug("1-1");
    presence.update(false);
    EXPECT_EQ(statesOf(presence), std::vector<PresenceState>{PresenceState::pending});
    EXPECT_TRUE(pathsOf(presence).empty());
    presence.update(true);
    // One open for each time it was plugged in.
    EXPECT_EQ(bus.opens("1-1"), 2);
    bus.detach("1-1");
    presence.update(true);
    EXPECT_TRUE(presence.devices().empty());
}

TEST(DevicePresence, TellsEachDeviceItMayNotOpenOnce) {
    ScriptedBus bus;
    ScriptedDevice locked = bootLoader("LOCKED");
    locked.openFailure = OpenFailure::accessDenied;
    bus.attach("1-4", locked);
    bus.attach("1-1", bootLoader("AAA"));
    DevicePresence presence(bus);
    presence.update(true);
    EXPECT_EQ(pathsOf(presence), std::vector<std::string>{dfuPath("AAA")});
    // Taking the list empties it, so a caller can report a port once; deniedPorts() goes on naming
    // it for as long as the denial stands.
    EXPECT_EQ(presence.takeNewlyDenied(), std::vector<std::string>{"1-4"});
    presence.update(true);
    EXPECT_TRUE(presence.takeNewlyDenied().empty());
    // The second update did not try again: a denial holds until the device is plugged in anew.
    EXPECT_EQ(bus.opens("1-4"), 1);
    EXPECT_EQ(presence.deniedPorts(), std::vector<std::string>{"1-4"});
    // Plugged in again (perhaps after the rules were installed): asked, and told, anew.
    bus.replug("1-4");
    presence.update(true);
    EXPECT_EQ(presence.takeNewlyDenied(), std::vector<std::string>{"1-4"});
}

TEST(DevicePresence, TriesASilentDeviceAgainButNotOneWithoutADfuInterface) {
    ScriptedBus bus;
    ScriptedDevice silent = bootLoader("SILENT");
    // Without a device descriptor the device opens but cannot be identified. That may pass, so it
    // is opened again on the next update.
    silent.descriptors.device.clear();
    ScriptedDevice keyboard = bootLoader("KEYS");
    // The configuration descriptor takes 9 bytes and the interface descriptor follows it; byte 5
    // of that is the interface class, and 3 is the class of keyboards and mice. This answer is
    // final, so one open is enough.
    keyboard.descriptors.configuration[9 + 5] = 0x03;
    bus.attach("1-1", silent);
    bus.attach("1-2", keyboard);
    DevicePresence presence(bus);
    presence.update(true);
    presence.update(true);
    EXPECT_EQ(statesOf(presence), (std::vector<PresenceState>{PresenceState::unreadable, PresenceState::notDfu}));
    EXPECT_EQ(bus.opens("1-1"), 2);
    EXPECT_EQ(bus.opens("1-2"), 1);
    EXPECT_TRUE(pathsOf(presence).empty());
}

}  // namespace
}  // namespace dfu
