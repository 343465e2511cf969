/*
 * Builds a temporary folder tree with the class entries, device folders and links that a serial
 * port scan walks, and deletes it on destruction. The constructor makes the empty class and device
 * folders, the add functions fill in one tty at a time, and roots() gives the two paths to pass to
 * the scan. The object must outlive every use of those paths.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/DeviceRoots.h"

namespace platform::testing {

// A throw-away sysfs and device folder laid out like the kernel's, for discovery tests.
class FakeSysfs {
public:
    FakeSysfs() {
        // mkdtemp() overwrites the six X's in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "fake-sysfs-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "sys" / "class" / "tty");
        std::filesystem::create_directories(root_ / "dev");
    }
    ~FakeSysfs() {
        // With an error code remove_all() does not throw on a file system error, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would delete the same folder a second time, under the other object.
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    DeviceRoots roots() const { return {(root_ / "sys").string(), (root_ / "dev").string()}; }
    std::filesystem::path root() const { return root_; }

    // A tty of a USB device bound to `driver`; vendor/product are written as given.
    void addUsbTty(const std::string& tty, int usbPort, const std::string& vendor, const std::string& product,
                   std::optional<std::string> serial = std::nullopt, const std::string& driver = "cdc_acm") {
        namespace fs = std::filesystem;
        // Port 2 gives the device folder "1-2" and its interface folder "1-2:1.0". Use a new port
        // and a new tty name for each call: creating a link that already exists throws.
        const std::string device = "1-" + std::to_string(usbPort);
        const fs::path usbDir = root_ / "sys" / "devices" / "usb1" / device;
        const fs::path interfaceDir = usbDir / (device + ":1.0");
        fs::create_directories(interfaceDir);
        fs::create_directories(root_ / "sys" / "bus" / "usb" / "drivers" / driver);
        write(usbDir / "idVendor", vendor + "\n");
        write(usbDir / "idProduct", product + "\n");
        if (serial) {
            write(usbDir / "serial", *serial + "\n");
        }
        // Relative targets count from the folder holding the link: four steps up from
        // sys/devices/usb1/1-2/1-2:1.0 is sys. The tty's device link below needs three.
        fs::create_directory_symlink("../../../../bus/usb/drivers/" + driver, interfaceDir / "driver");
        fs::create_directories(root_ / "sys" / "class" / "tty" / tty);
        fs::create_directory_symlink("../../../devices/usb1/" + device + "/" + interfaceDir.filename().string(),
                                     root_ / "sys" / "class" / "tty" / tty / "device");
    }

    // A virtual terminal: a class entry without a device.
    void addVirtualTty(const std::string& tty) {
        // Without a device link the scan passes over this entry.
        std::filesystem::create_directories(root_ / "sys" / "class" / "tty" / tty);
    }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path root_;
};

}  // namespace platform::testing
