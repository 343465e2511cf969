// The texts of a USB serial port's sysfs attributes (idVendor, idProduct, serial), as a
// device and its driver leave them, through the scan. The tree is made once in a private
// temporary folder; each input rewrites the three files.
//
// Input: the three texts, in that order, separated by zero bytes (as the seeds hold what a
// manikin's attributes read); an attribute the input does not reach is absent.
#include <stdlib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SysfsSerialScan.h"

namespace {

namespace fs = std::filesystem;

// The scan reads at most this much of an attribute; a longer one counts as unreadable.
constexpr size_t attributeLimit = 4096;

// A small sysfs with a single port, ttyACM0, whose device link leads to interface 1-1:1.0 of USB
// device 1-1. Only the attribute files change between inputs.
struct Tree {
    fs::path root;
    fs::path usbDevice;

    Tree() {
        // mkdtemp replaces the X's in place, so root may be taken from the pattern only after the
        // call.
        std::string pattern = (fs::temp_directory_path() / "sysfs-scan-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        root = pattern;
        usbDevice = root / "sys/devices/usb1/1-1";
        fs::create_directories(usbDevice / "1-1:1.0");
        fs::create_directories(root / "sys/bus/usb/drivers/cdc_acm");
        fs::create_directories(root / "sys/class/tty/ttyACM0");
        fs::create_directories(root / "dev");
        // Link targets are relative to the folder holding the link: four steps up from 1-1:1.0 is
        // sys. The tree therefore resolves within itself wherever the temporary folder lies.
        fs::create_directory_symlink("../../../../bus/usb/drivers/cdc_acm", usbDevice / "1-1:1.0/driver");
        fs::create_directory_symlink("../../../devices/usb1/1-1/1-1:1.0", root / "sys/class/tty/ttyACM0/device");
    }
    ~Tree() {
        // The error code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// No text means no file, which differs from an empty file. Removing first keeps an attribute of
// the previous input from showing up in this one.
void write(const fs::path& file, const std::optional<std::string>& text) {
    std::error_code ignored;
    fs::remove(file, ignored);
    if (text) std::ofstream(file, std::ios::binary) << *text;
}

// What the scan should make of an attribute: trailing blanks dropped, too long unreadable.
std::optional<std::string> expectedText(const std::optional<std::string>& text) {
    // The size is checked before trimming: 4097 bytes are unreadable even if most are blanks,
    // while 4096 are still read.
    if (!text || text->size() > attributeLimit) return std::nullopt;
    std::string trimmed = *text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())) != 0) trimmed.pop_back();
    return trimmed;
}

// An id counts only as exactly four hex digits after trimming, and is compared in upper case:
// "12ab\n" becomes "12AB", while "12a" gives none.
std::optional<std::string> expectedId(const std::optional<std::string>& text) {
    std::optional<std::string> id = expectedText(text);
    if (!id || id->size() != 4) return std::nullopt;
    for (char& c : *id) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return id;
}

// The next zero-separated text of the input; nothing once the input is used up.
std::optional<std::string> nextText(std::string_view& input, bool& done) {
    if (done) return std::nullopt;
    const size_t end = input.find('\0');
    std::string text(input.substr(0, end));
    if (end == std::string_view::npos) {
        done = true;
    } else {
        input.remove_prefix(end + 1);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tree tree;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bool done = false;
    const std::optional<std::string> vendor = nextText(input, done);
    const std::optional<std::string> product = nextText(input, done);
    const std::optional<std::string> serial = nextText(input, done);
    write(tree.usbDevice / "idVendor", vendor);
    write(tree.usbDevice / "idProduct", product);
    write(tree.usbDevice / "serial", serial);

    const platform::SerialScan scan =
        platform::scanSerialPorts({(tree.root / "sys").string(), (tree.root / "dev").string()});
    if (!scan.treeFound || scan.ports.size() != 1) __builtin_trap();
    const platform::SerialPortEntry& port = scan.ports.front();
    if (port.name != "ttyACM0" || !port.usbSerialDriver || port.portPath != (tree.root / "dev/ttyACM0").string()) {
        __builtin_trap();
    }
    const std::optional<std::string> vendorId = expectedId(vendor);
    const std::optional<std::string> productId = expectedId(product);
    const std::string expected = vendorId && productId ? "USB\\VID_" + *vendorId + "&PID_" + *productId + "\\" +
                                                             expectedText(serial).value_or("1-1")
                                                       : std::string();
    if (port.instancePath != expected) __builtin_trap();
    return 0;
}
