/*
 * Builds simulated sysfs and device folders in temporary roots and compares them with the expected
 * tree. The fixture gives each test its own BenchRoot, on which SysfsSerialEntry creates a USB
 * device and shows or hides its tty. The remaining tests cover what a root leaves behind when it
 * is destroyed, both for a temporary folder and for one given by the caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/core/bench_root.hpp"
#include "bench/core/sysfs_serial_entry.hpp"

namespace fs = std::filesystem;

namespace bench {
namespace {

// Every entry below the root, one line each, in byte order: folders end in "/", links
// show their target, files their quoted content.
std::string describeTree(const fs::path& root) {
    std::vector<std::string> lines;
    // The iterator does not descend into linked folders by default, so the device and driver links
    // appear once as links and their targets are not listed twice.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        std::string line = relative.generic_string();
        // Links must be tested first, because is_directory follows them and would report a link to
        // a folder as a folder.
        if (it->is_symlink()) {
            line += " -> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            line += "/";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            std::string escaped;
            for (char c : content.str()) {
                // Escaping the line break keeps one entry on one line and makes a file's trailing
                // newline visible in the comparison.
                escaped += (c == '\n') ? std::string("\\n") : std::string(1, c);
            }
            line += " = \"" + escaped + "\"";
        }
        lines.push_back(line);
    }
    // Directory iteration has no defined order, so the lines are sorted to make the text
    // comparable.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

class SysfsLayout : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = BenchRoot::create(std::nullopt);
        // A fatal failure here keeps the test body from running, so the bodies may dereference
        // root_ unchecked.
        ASSERT_TRUE(made) << made.error().message;
        root_.emplace(std::move(*made));
    }
    std::optional<BenchRoot> root_;
};

TEST_F(SysfsLayout, PortEntriesByteForByte) {
    UsbIdentity identity{0x1a3a, 0x0008, std::string("SIM0001")};
    // Port 3 becomes the device folder 1-3 and tty number 2 becomes ttyACM2.
    auto entry = SysfsSerialEntry::create(*root_, identity, 3, 2);
    ASSERT_TRUE(entry) << entry.error().message;
    ASSERT_TRUE(entry->showTty("/dev/pts/77"));

    // The links are relative to the folder that holds them: three steps up from
    // sys/class/tty/ttyACM2 is sys, and so is four steps up from the interface folder.
    EXPECT_EQ(describeTree(root_->path()),
              "dev/\n"
              "dev/ttyACM2 -> /dev/pts/77\n"
              "sys/\n"
              "sys/bus/\n"
              "sys/bus/usb/\n"
              "sys/bus/usb/drivers/\n"
              "sys/bus/usb/drivers/cdc_acm/\n"
              "sys/class/\n"
              "sys/class/tty/\n"
              "sys/class/tty/ttyACM2/\n"
              "sys/class/tty/ttyACM2/device -> ../../../devices/usb1/1-3/1-3:1.0\n"
              "sys/devices/\n"
              "sys/devices/usb1/\n"
              "sys/devices/usb1/1-3/\n"
              "sys/devices/usb1/1-3/1-3:1.0/\n"
              "sys/devices/usb1/1-3/1-3:1.0/driver -> ../../../../bus/usb/drivers/cdc_acm\n"
              "sys/devices/usb1/1-3/idProduct = \"0008\\n\"\n"
              "sys/devices/usb1/1-3/idVendor = \"1a3a\\n\"\n"
              "sys/devices/usb1/1-3/serial = \"SIM0001\\n\"\n"
              "usb/\n");

    // What a discovering host resolves.
    const fs::path sys = root_->sysfs();
    // canonical resolves the links and throws when a target is missing, so this also proves that
    // they lead somewhere.
    const fs::path interface = fs::canonical(sys / "class/tty/ttyACM2/device");
    EXPECT_EQ(interface, fs::canonical(sys / "devices/usb1/1-3/1-3:1.0"));
    EXPECT_EQ(fs::canonical(interface / "driver").filename(), "cdc_acm");
    EXPECT_EQ(entry->devicePath(), root_->devDir() / "ttyACM2");
}

TEST_F(SysfsLayout, NoSerialFileWithoutSerial) {
    auto entry = SysfsSerialEntry::create(*root_, UsbIdentity{0x1a3a, 0x0009, std::nullopt}, 1, 0);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(fs::exists(root_->sysfs() / "devices/usb1/1-1/serial"));
    // The device folder itself must exist, otherwise the missing serial file would prove nothing.
    EXPECT_TRUE(fs::exists(root_->sysfs() / "devices/usb1/1-1/idProduct"));
}

TEST_F(SysfsLayout, HidingAndDestroyingRemoveTheirParts) {
    const fs::path sys = root_->sysfs();
    {
        auto entry = SysfsSerialEntry::create(*root_, UsbIdentity{}, 1, 0);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->showTty("/dev/pts/5"));
        entry->hideTty();
        // symlink_status looks at the link itself. A plain exists would follow it, and a leftover
        // link to a missing terminal would look removed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sys / "class/tty/ttyACM0")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(root_->devDir() / "ttyACM0")));
        EXPECT_TRUE(fs::exists(sys / "devices/usb1/1-1/idVendor"));
        // A hidden tty can be shown again with another target, while the USB device stays in place
        // throughout.
        ASSERT_TRUE(entry->showTty("/dev/pts/6"));
        EXPECT_EQ(fs::read_symlink(root_->devDir() / "ttyACM0"), "/dev/pts/6");
    }
    // Destroying the entry removes its own parts but leaves the shared parent folders, now empty.
    EXPECT_TRUE(fs::is_empty(sys / "devices/usb1"));
    EXPECT_TRUE(fs::is_empty(sys / "class/tty"));
    EXPECT_TRUE(fs::is_empty(root_->devDir()));
}

TEST(BenchRoot, TemporaryRootGoesAway) {
    fs::path where;
    {
        auto root = BenchRoot::create(std::nullopt);
        ASSERT_TRUE(root);
        where = root->path();
        const auto environment = root->environment();
        // The size must hold before the elements are indexed, hence the fatal check.
        ASSERT_EQ(environment.size(), 3u);
        EXPECT_EQ(environment[0], std::make_pair(std::string("VARDEX_SYSFS"), (where / "sys").string()));
        EXPECT_EQ(environment[1], std::make_pair(std::string("VARDEX_DEVDIR"), (where / "dev").string()));
        EXPECT_EQ(environment[2], std::make_pair(std::string("VARDEX_USB_BUS"), (where / "usb").string()));
    }
    EXPECT_FALSE(fs::exists(where));
}

TEST(BenchRoot, GivenFolderKeepsItselfAndRefusesAUsedOne) {
    auto holder = BenchRoot::create(std::nullopt);
    ASSERT_TRUE(holder);
    // The given folder lies inside a temporary root, so the holder cleans it up at the end of the
    // test.
    const fs::path given = holder->path() / "mine";
    fs::create_directories(given / "keep");
    {
        auto root = BenchRoot::create(given);
        ASSERT_TRUE(root) << root.error().message;
        EXPECT_TRUE(fs::is_directory(given / "sys/class/tty"));
        // The first root is still alive, so its sys folder is what makes the second creation fail.
        auto second = BenchRoot::create(given);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, (given / "sys").string() + " already exists; choose an empty root");
    }
    // The root takes away the three folders it made but not what was there before.
    EXPECT_TRUE(fs::exists(given / "keep"));
    EXPECT_FALSE(fs::exists(given / "sys"));
    EXPECT_FALSE(fs::exists(given / "dev"));
    EXPECT_FALSE(fs::exists(given / "usb"));
}

}  // namespace
}  // namespace bench
