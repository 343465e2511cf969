/*
 * Lists the tty entries under the sysfs class folder and marks those whose device is bound to the
 * `cdc_acm` driver. scanSerialPorts takes the names in sorted order, resolves each entry's device
 * link to the real interface folder and asks there for the driver. For a match, the folder above
 * it supplies the ids and serial that form a Windows-style instance path. Attributes that cannot
 * be read leave that path empty and do not end the scan.
 */
#include "platform/SysfsSerialScan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsbSerialDriver = "cdc_acm";

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    // The last, partial chunk makes read() fail yet still has a gcount, so both are tested.
    // Sixteen full chunks (4096 bytes) pass; one byte more gives nothing.
    char chunk[256];
    // sysfs attributes are tiny; a bound keeps a hostile tree from costing memory.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(in.gcount()));
        if (text.size() > 4096) {
            return std::nullopt;
        }
    }
    // Attribute files end in a line feed; with it "12ab\n" would be five characters and fail the
    // length check in readUsbId.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.pop_back();
    }
    return text;
}

// A USB id attribute: four hex digits. Anything else means the ids are unknown.
std::optional<std::string> readUsbId(const fs::path& path) {
    auto text = readSmallFile(path);
    if (!text || text->size() != 4 || !std::all_of(text->begin(), text->end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    std::transform(text->begin(), text->end(), text->begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

std::string instancePathOf(const fs::path& usbDevice) {
    auto vendor = readUsbId(usbDevice / "idVendor");
    auto product = readUsbId(usbDevice / "idProduct");
    if (!vendor || !product) {
        return {};
    }
    auto serial = readSmallFile(usbDevice / "serial");
    // With ids "12ab" and "0cd3" and no serial file, the device folder "1-2" gives
    // USB\VID_12AB&PID_0CD3\1-2.
    std::string last = serial ? *serial : usbDevice.filename().string();
    return "USB\\VID_" + *vendor + "&PID_" + *product + "\\" + last;
}

bool boundToUsbSerialDriver(const fs::path& interfaceDir) {
    std::error_code error;
    // The driver entry is a link to the driver's folder, so the name is known only once resolved.
    // An interface without a driver ends in the error case and counts as unbound.
    fs::path driver = fs::canonical(interfaceDir / "driver", error);
    return !error && driver.filename() == kUsbSerialDriver;
}

std::vector<std::string> sortedEntryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified; sorting makes scans repeatable. It compares characters, so
    // ttyACM10 comes before ttyACM2.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

SerialScan scanSerialPorts(const DeviceRoots& roots) {
    SerialScan scan;
    const fs::path ttyClass = fs::path(roots.sysfs) / "class" / "tty";
    std::error_code error;
    if (!fs::is_directory(ttyClass, error)) {
        return scan;
    }
    scan.treeFound = true;
    for (const std::string& name : sortedEntryNames(ttyClass)) {
        const fs::path deviceLink = ttyClass / name / "device";
        if (!fs::exists(deviceLink, error)) {
            continue;
        }
        // The link must be resolved before parent_path() is taken below: the parent of the
        // unresolved path is the tty's class entry, not the USB device.
        fs::path interfaceDir = fs::canonical(deviceLink, error);
        if (error) {
            continue;
        }
        SerialPortEntry entry;
        entry.name = name;
        entry.usbSerialDriver = boundToUsbSerialDriver(interfaceDir);
        if (entry.usbSerialDriver) {
            entry.instancePath = instancePathOf(interfaceDir.parent_path());
        }
        entry.portPath = (fs::path(roots.devDir) / name).string();
        scan.ports.push_back(std::move(entry));
    }
    return scan;
}

}  // namespace platform
