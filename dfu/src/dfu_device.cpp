/*
 * Recognises DFU devices and opens one by its interface path. identify() is the shared core: it
 * reads the device and configuration descriptors, picks the DFU alternates, and builds the path
 * and description. Listing goes through DevicePresence, which calls readIdentity(), while
 * DfuDevice::open() runs identify() itself on port after port until a path matches. The path is
 * rebuilt from the descriptors each time, so listing and opening must form it by the same rules.
 */
#include "dfu/dfu_device.h"

#include "dfu/device_presence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace dfu {
namespace {

constexpr uint16_t bootLoaderVendor = 0x0483;
constexpr uint16_t bootLoaderProduct = 0xDF11;
constexpr const char* bootLoaderDescription = "STM Device in DFU Mode";

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, which a plain char
               // above 0x7F can have.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A serial text is one path component: no separators, nothing unprintable.
std::string pathComponent(const std::string& text) {
    std::string cleaned;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A space falls below 0x21, so "A/1 b" becomes "A_1_b"; a '#' left in would look like the
        // end of the component.
        cleaned += (byte < 0x21 || byte > 0x7E || c == '#' || c == '\\' || c == '/') ? '_' : c;
    }
    return cleaned;
}

std::vector<InterfaceDescriptor> dfuAlternates(const ConfigurationInfo& configuration) {
    std::vector<InterfaceDescriptor> found;
    for (const InterfaceDescriptor& descriptor : configuration.interfaces) {
        if (!descriptor.isDfu()) continue;
        // Only alternates of the first DFU interface count: interface numbers 0, 0, 1 give two
        // entries.
        if (!found.empty() && descriptor.number != found.front().number) continue;
        found.push_back(descriptor);
    }
    return found;
}

struct Identified {
    DfuInterface identity;
    DeviceDescriptor device;
    ConfigurationInfo configuration;
};

// A device without a DFU interface, or with malformed descriptors, gives badDescriptor;
// one that does not answer gives the transfer's failure.
Result<Identified> identify(UsbDevice& usb, const std::string& portPath) {
    Result<DeviceDescriptor> device = readDeviceDescriptor(usb);
    if (!device.ok()) return device.code();
    Result<ConfigurationInfo> configuration = readConfiguration(usb);
    if (!configuration.ok()) return configuration.code();
    const std::vector<InterfaceDescriptor> alternates = dfuAlternates(*configuration);
    if (alternates.empty()) return ResultCode::badDescriptor;
    DfuInterface identity;
    identity.portPath = portPath;
    identity.interfaceClass = alternates.front().isDfuMode() ? InterfaceClass::dfuMode : InterfaceClass::application;
    // The port path stands in when the serial is absent, unreadable or empty, which keeps two such
    // devices of one model apart.
    std::string serial = portPath;
    if (device->serialString() != 0) {
        if (Result<std::string> text = readString(usb, device->serialString()); text.ok() && !text->empty())
            serial = *text;
    }
    identity.path =
        formatInterfacePath(device->vendorId(), device->productId(), pathComponent(serial), identity.interfaceClass);
    identity.vendorId = device->vendorId();
    identity.productId = device->productId();
    const bool bootLoader = device->vendorId() == bootLoaderVendor && device->productId() == bootLoaderProduct &&
                            identity.interfaceClass == InterfaceClass::dfuMode;
    if (bootLoader) {
        identity.description = bootLoaderDescription;
    } else if (device->productString() != 0) {
        // An unreadable product text does not fail the identification; the description stays as it
        // was.
        if (Result<std::string> product = readString(usb, device->productString()); product.ok()) {
            identity.description = *product;
        }
    }
    return Identified{std::move(identity), *device, std::move(*configuration)};
}

}  // namespace

std::string formatInterfacePath(uint16_t vendorId, uint16_t productId, const std::string& serialOrPort,
                                InterfaceClass interfaceClass) {
    // The head is 26 characters for any 16-bit ids, plus the terminator.
    char head[32];
    std::snprintf(head, sizeof(head), "\\\\?\\usb#vid_%04x&pid_%04x#", vendorId, productId);
    const Guid& guid = interfaceClass == InterfaceClass::dfuMode ? dfuInterfaceGuid : applicationInterfaceGuid;
    return head + serialOrPort + "#" + formatGuid(guid, true);
}

// Passes the failure code on, which DevicePresence needs to tell a non-DFU device from one that
// did not answer.
Result<DfuInterface> readIdentity(UsbDevice& device, const std::string& portPath) {
    Result<Identified> found = identify(device, portPath);
    if (!found.ok()) return found.code();
    return std::move(found->identity);
}

std::optional<DfuInterface> identifyDevice(UsbDevice& device, const std::string& portPath) {
    Result<DfuInterface> found = readIdentity(device, portPath);
    if (!found.ok()) return std::nullopt;
    return std::move(*found);
}

std::vector<DfuInterface> listDfuInterfaces(UsbBus& bus, InterfaceClass interfaceClass) {
    // The presence object is new for each call, so nothing learned in an earlier listing is
    // reused.
    DevicePresence presence(bus);
    presence.update(true);
    return presence.interfaces(interfaceClass);
}

Result<DfuDevice> DfuDevice::open(UsbBus& bus, const std::string& path) {
    for (const std::string& port : bus.ports()) {
        std::unique_ptr<UsbDevice> usb = bus.open(port);
        // A port that cannot be opened or identified is passed over, so the caller sees
        // noSuchDevice for it too.
        if (!usb) continue;
        Result<Identified> found = identify(*usb, port);
        if (!found.ok() || !equalIgnoringCase(found->identity.path, path)) continue;
        DfuDevice device;
        device.usb_ = std::move(usb);
        device.identity_ = std::move(found->identity);
        device.device_ = found->device;
        device.configuration_ = std::move(found->configuration);
        // Computed from the stored configuration, because the one in found has been moved from.
        device.alternates_ = dfuAlternates(device.configuration_);
        return device;
    }
    return ResultCode::noSuchDevice;
}

Result<DfuFunctionalDescriptor> DfuDevice::dfuDescriptor() const {
    if (!configuration_.dfuFunctional) return ResultCode::badDescriptor;
    return *configuration_.dfuFunctional;
}

// Gives one entry per alternate, in descriptor order, parsed from its string. A single missing,
// unreadable or unparsable string fails the whole mapping, so a caller never gets a partial one.
Result<std::vector<MappingEntry>> DfuDevice::readMapping() {
    std::vector<MappingEntry> mapping;
    for (const InterfaceDescriptor& alternate : alternates_) {
        if (alternate.stringIndex == 0) return ResultCode::badDescriptor;
        Result<std::string> text = readString(*usb_, alternate.stringIndex);
        if (!text.ok()) return text.code();
        Result<MappingEntry> entry = parseMapping(*text, alternate.alternate);
        if (!entry.ok()) return entry.code();
        mapping.push_back(std::move(*entry));
    }
    if (mapping.empty()) return ResultCode::badDescriptor;
    return mapping;
}

}  // namespace dfu
