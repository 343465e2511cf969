#pragma once
// A USB device with a DFU interface, opened by its interface path; what the host reads
// about it (descriptors, targets) and the request channel to it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dfu/descriptors.h"
#include "dfu/dfu_requests.h"
#include "dfu/guid.h"
#include "dfu/mapping.h"
#include "dfu/result.h"
#include "dfu/usb_transport.h"

namespace dfu {

enum class InterfaceClass { dfuMode, application };

// "\\?\usb#vid_0483&pid_df11#<serial or port path>#{guid}", as the device lists it.
struct DfuInterface {
    std::string path;
    std::string portPath;
    InterfaceClass interfaceClass = InterfaceClass::dfuMode;
    // Empty when the device names nothing readable.
    std::optional<std::string> description;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

std::string formatInterfacePath(uint16_t vendorId, uint16_t productId, const std::string& serialOrPort,
                                InterfaceClass interfaceClass);

// Present interfaces of one class, in port order (opens every device once).
std::vector<DfuInterface> listDfuInterfaces(UsbBus& bus, InterfaceClass interfaceClass);

class DfuDevice {
public:
    // Finds the device whose interface path equals `path` (ignoring case) and opens it.
    static Result<DfuDevice> open(UsbBus& bus, const std::string& path);

    const DfuInterface& identity() const { return identity_; }
    const DeviceDescriptor& deviceDescriptor() const { return device_; }
    Result<DfuFunctionalDescriptor> dfuDescriptor() const;
    // The DFU interface's alternate settings, in descriptor order.
    const std::vector<InterfaceDescriptor>& alternates() const { return alternates_; }
    // One mapping entry per alternate setting, from their interface strings.
    Result<std::vector<MappingEntry>> readMapping();

    UsbDevice& usb() { return *usb_; }
    DfuRequests requests() { return DfuRequests(*usb_, interfaceNumber()); }
    uint8_t interfaceNumber() const { return alternates_.empty() ? 0 : alternates_.front().number; }

private:
    DfuDevice() = default;

    std::unique_ptr<UsbDevice> usb_;
    DfuInterface identity_;
    DeviceDescriptor device_;
    ConfigurationInfo configuration_;
    std::vector<InterfaceDescriptor> alternates_;
};

// Interface path and description of the device at a port, when it has a DFU interface.
std::optional<DfuInterface> identifyDevice(UsbDevice& device, const std::string& portPath);
// The same, saying why not: badDescriptor for a device without a DFU interface (or with
// malformed descriptors), the transfer's failure for one that does not answer.
Result<DfuInterface> readIdentity(UsbDevice& device, const std::string& portPath);

}  // namespace dfu
