#include "libusb_bus.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <set>

#include "platform_bus.h"

namespace dfu {
namespace {

constexpr unsigned transferTimeoutMs = 5000;

TransferStatus statusOf(int libusbCode) {
    // Transfers return a byte count, so positive values are success as well as zero. A pipe error
    // on a control transfer means that the device refused the request, which is why it is kept
    // apart from other failures.
    if (libusbCode >= 0) return TransferStatus::ok;
    if (libusbCode == LIBUSB_ERROR_PIPE) return TransferStatus::stall;
    if (libusbCode == LIBUSB_ERROR_NO_DEVICE) return TransferStatus::gone;
    return TransferStatus::failed;
}

std::string portPathOf(libusb_device* device) {
    std::array<uint8_t, 8> numbers{};
    const int count = libusb_get_port_numbers(device, numbers.data(), static_cast<int>(numbers.size()));
    // Root hubs have no port number and yield an empty path, which the listings skip. A device on
    // port 4 of a hub on port 2 of bus 1 becomes "1-2.4".
    if (count <= 0) return {};
    std::string path = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < count; ++i) {
        if (i > 0) path += '.';
        path += std::to_string(numbers[static_cast<size_t>(i)]);
    }
    return path;
}

bool carriesDfuInterface(const libusb_config_descriptor& configuration) {
    for (uint8_t i = 0; i < configuration.bNumInterfaces; ++i) {
        const libusb_interface& interface = configuration.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            if (setting.bInterfaceClass == 0xFE && setting.bInterfaceSubClass == 0x01) return true;
        }
    }
    return false;
}

// Whether a configuration of the device carries a DFU interface, from the descriptors
// libusb read when the device was enumerated: no need to open (and have rights to) the
// others. Not from the active configuration, which libusb reads from sysfs on every call:
// sysfs loses a leaving device before udev's remove event takes it off libusb's list, and
// the return step must see one device list, not two that disagree for that while.
bool hasDfuInterface(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
    bool found = false;
    for (uint8_t index = 0; index < descriptor.bNumConfigurations && !found; ++index) {
        libusb_config_descriptor* configuration = nullptr;
        if (libusb_get_config_descriptor(device, index, &configuration) != 0) continue;
        found = carriesDfuInterface(*configuration);
        libusb_free_config_descriptor(configuration);
    }
    return found;
}

class DeviceList {
public:
    explicit DeviceList(libusb_context* context) {
        const ssize_t count = libusb_get_device_list(context, &list_);
        // A negative count is an error code; it becomes an empty list, so callers loop over
        // nothing.
        count_ = count < 0 ? 0 : static_cast<size_t>(count);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    ~DeviceList() {
        // The 1 also drops the list's reference to each device. An opened device survives this
        // because its handle holds a reference of its own.
        if (list_ != nullptr) libusb_free_device_list(list_, 1);
    }
    std::span<libusb_device*> devices() { return {list_, count_}; }

private:
    libusb_device** list_ = nullptr;
    size_t count_ = 0;
};

class LibusbDevice final : public UsbDevice {
public:
    LibusbDevice(std::shared_ptr<libusb_context> context, libusb_device_handle* handle)
        : context_(std::move(context)), handle_(handle) {}
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;
    ~LibusbDevice() override {
        // Interfaces have to be released while the handle is open. The context member is destroyed
        // after this body, so libusb is still running at the close.
        for (int number : claimed_) libusb_release_interface(handle_, number);
        libusb_close(handle_);
    }

    TransferResult control(const SetupPacket& setup, std::span<const uint8_t> out) override {
        std::vector<uint8_t> buffer(setup.length);
        // The buffer has the length the setup packet announces: a shorter payload is padded with
        // zeros and a longer one is cut.
        if (!setup.deviceToHost())
            std::copy_n(out.begin(), std::min<size_t>(out.size(), buffer.size()), buffer.begin());
        const int done = libusb_control_transfer(handle_, setup.requestType, setup.request, setup.value, setup.index,
                                                 buffer.data(), setup.length, transferTimeoutMs);
        if (done < 0) return {statusOf(done), {}};
        if (!setup.deviceToHost()) return {TransferStatus::ok, {}};
        buffer.resize(static_cast<size_t>(done));
        return {TransferStatus::ok, std::move(buffer)};
    }

    TransferStatus selectAlternate(uint8_t interfaceNumber, uint8_t alternate) override {
        if (!claimed_.contains(interfaceNumber)) {
            // Has to come before the claim, since that is when libusb detaches a kernel driver.
            // Platforms without this support return an error here, which does not prevent the
            // claim.
            libusb_set_auto_detach_kernel_driver(handle_, 1);
            const int claim = libusb_claim_interface(handle_, interfaceNumber);
            if (claim != 0) return statusOf(claim);
            claimed_.insert(interfaceNumber);
        }
        return statusOf(libusb_set_interface_alt_setting(handle_, interfaceNumber, alternate));
    }

private:
    std::shared_ptr<libusb_context> context_;
    libusb_device_handle* handle_;
    std::set<int> claimed_;
};

}  // namespace

std::unique_ptr<LibusbBus> LibusbBus::create() {
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0) return nullptr;
    return std::unique_ptr<LibusbBus>(new LibusbBus(std::shared_ptr<libusb_context>(raw, libusb_exit)));
}

std::vector<BusDevice> LibusbBus::devices() {
    DeviceList list(context_.get());
    std::vector<BusDevice> found;
    for (libusb_device* device : list.devices()) {
        std::string path = portPathOf(device);
        if (path.empty() || !hasDfuInterface(device)) continue;
        std::string instance =
            std::to_string(libusb_get_bus_number(device)) + ":" + std::to_string(libusb_get_device_address(device));
        found.push_back({std::move(path), std::move(instance)});
    }
    // Paths sort as text, so "1-10" comes before "1-2".
    std::sort(found.begin(), found.end(),
              [](const BusDevice& a, const BusDevice& b) { return a.portPath < b.portPath; });
    return found;
}

std::vector<std::string> LibusbBus::ports() {
    std::vector<std::string> found;
    for (BusDevice& device : devices()) found.push_back(std::move(device.portPath));
    return found;
}

// Unlike ports, this keeps devices without a DFU interface, so a port shows as occupied again once
// an application has started there.
std::vector<std::string> LibusbBus::attachedPorts() {
    DeviceList list(context_.get());
    std::vector<std::string> found;
    for (libusb_device* device : list.devices()) {
        std::string path = portPathOf(device);
        if (!path.empty()) found.push_back(std::move(path));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::unique_ptr<UsbDevice> LibusbBus::open(const std::string& portPath) { return openDevice(portPath).device; }

OpenedDevice LibusbBus::openDevice(const std::string& portPath) {
    DeviceList list(context_.get());
    for (libusb_device* device : list.devices()) {
        if (portPathOf(device) != portPath) continue;
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(device, &handle);
        if (opened == 0) return {std::make_unique<LibusbDevice>(context_, handle), OpenFailure::none};
        if (opened == LIBUSB_ERROR_ACCESS) return {nullptr, OpenFailure::accessDenied};
        // A device can leave between the listing and the open, so these codes mean the same as not
        // finding the path.
        if (opened == LIBUSB_ERROR_NO_DEVICE || opened == LIBUSB_ERROR_NOT_FOUND) return {nullptr, OpenFailure::absent};
        return {nullptr, OpenFailure::failed};
    }
    return {nullptr, OpenFailure::absent};
}

std::unique_ptr<UsbBus> openPlatformBus() { return LibusbBus::create(); }

}  // namespace dfu
