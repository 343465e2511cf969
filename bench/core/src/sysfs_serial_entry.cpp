/*
 * Builds the files and links of a USB serial device below a bench root, laid out like sysfs and
 * the device directory. The USB part is written by create and stays until the entry is destroyed,
 * while showTty and hideTty add and remove the tty part in between. The entry owns what it made on
 * disk: active_ marks the one object that has to delete it, and a move hands that duty on.
 */
#include "bench/core/sysfs_serial_entry.hpp"

#include <fstream>
#include <system_error>

#include "bench/core/bench_root.hpp"

namespace fs = std::filesystem;

namespace bench {
namespace {

Status writeTextFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write error that shows up only then is still caught by the
    // test below.
    out.close();
    if (!out) {
        return fail("cannot write " + file.string());
    }
    return success();
}

Status makeLink(const fs::path& target, const fs::path& link) {
    std::error_code error;
    // create_symlink fails when the name is taken, so an older link goes first. Its result does
    // not matter, as the next call sets the error anew.
    fs::remove(link, error);
    fs::create_symlink(target, link, error);
    if (error) {
        return fail("cannot link " + link.string() + ": " + error.message());
    }
    return success();
}

}  // namespace

Result<SysfsSerialEntry> SysfsSerialEntry::create(const BenchRoot& root, const UsbIdentity& identity, int usbIndex,
                                                  int ttyIndex) {
    const std::string usbName = "1-" + std::to_string(usbIndex);
    const std::string ttyName = "ttyACM" + std::to_string(ttyIndex);
    const fs::path usbDevice = root.sysfs() / "devices" / "usb1" / usbName;
    // The entry exists before the first directory is made, so an early return below removes the
    // partial files through its destructor.
    SysfsSerialEntry entry(usbDevice, root.sysfs() / "class" / "tty" / ttyName, root.devDir() / ttyName, ttyName,
                           usbName);

    const fs::path interface = usbDevice / (usbName + ":1.0");
    std::error_code error;
    fs::create_directories(interface, error);
    if (error) {
        return fail("cannot create " + interface.string() + ": " + error.message());
    }
    if (auto written = writeTextFile(usbDevice / "idVendor", formatUsbId(identity.vendor) + "\n"); !written) {
        return written.error();
    }
    if (auto written = writeTextFile(usbDevice / "idProduct", formatUsbId(identity.product) + "\n"); !written) {
        return written.error();
    }
    // A device without a serial gets no file at all, as opposed to an empty one.
    if (identity.serial) {
        if (auto written = writeTextFile(usbDevice / "serial", *identity.serial + "\n"); !written) {
            return written.error();
        }
    }
    // The relative target keeps the link independent of where the root lies: from
    // devices/usb1/1-1/1-1:1.0 four steps up lead to the sysfs directory.
    if (auto linked = makeLink("../../../../bus/usb/drivers/cdc_acm", interface / "driver"); !linked) {
        return linked.error();
    }
    return entry;
}

SysfsSerialEntry::SysfsSerialEntry(fs::path usbDevice, fs::path ttyEntry, fs::path devicePath, std::string ttyName,
                                   std::string usbName)
    : usbDevice_(std::move(usbDevice)),
      ttyEntry_(std::move(ttyEntry)),
      devicePath_(std::move(devicePath)),
      ttyName_(std::move(ttyName)),
      usbName_(std::move(usbName)),
      active_(true) {}

SysfsSerialEntry::SysfsSerialEntry(SysfsSerialEntry&& other) noexcept
    : usbDevice_(std::move(other.usbDevice_)),
      ttyEntry_(std::move(other.ttyEntry_)),
      devicePath_(std::move(other.devicePath_)),
      ttyName_(std::move(other.ttyName_)),
      usbName_(std::move(other.usbName_)),
      active_(other.active_) {
    // Otherwise the destructor of the moved-from entry would delete the files that now belong to
    // this one.
    other.active_ = false;
}

SysfsSerialEntry& SysfsSerialEntry::operator=(SysfsSerialEntry&& other) noexcept {
    if (this != &other) {
        // The files of the entry being replaced would otherwise stay behind without an owner.
        removeAll();
        usbDevice_ = std::move(other.usbDevice_);
        ttyEntry_ = std::move(other.ttyEntry_);
        devicePath_ = std::move(other.devicePath_);
        ttyName_ = std::move(other.ttyName_);
        usbName_ = std::move(other.usbName_);
        active_ = other.active_;
        other.active_ = false;
    }
    return *this;
}

SysfsSerialEntry::~SysfsSerialEntry() { removeAll(); }

// Makes the class entry first and the device link last, so that whoever finds the link also finds
// a complete entry behind the tty name. Calling it again replaces both links.
Status SysfsSerialEntry::showTty(const fs::path& terminal) {
    std::error_code error;
    fs::create_directories(ttyEntry_, error);
    if (error) {
        return fail("cannot create " + ttyEntry_.string() + ": " + error.message());
    }
    const fs::path interface = fs::path("../../../devices/usb1") / usbName_ / (usbName_ + ":1.0");
    if (auto linked = makeLink(interface, ttyEntry_ / "device"); !linked) {
        return linked;
    }
    return makeLink(terminal, devicePath_);
}

// Removes only the link and the class entry; remove does not follow a symlink, so the terminal
// behind it is untouched. Errors are dropped because this also runs during destruction.
void SysfsSerialEntry::hideTty() noexcept {
    std::error_code ignored;
    fs::remove(devicePath_, ignored);
    fs::remove_all(ttyEntry_, ignored);
}

void SysfsSerialEntry::removeAll() noexcept {
    // A moved-from entry stops here, as its paths no longer name anything it owns.
    if (!active_) {
        return;
    }
    active_ = false;
    hideTty();
    std::error_code ignored;
    fs::remove_all(usbDevice_, ignored);
}

}  // namespace bench
