#pragma once
// Which DFU devices are attached, judged from the bus's device list. A device is opened
// and its descriptors and strings read once, when it appears; after that only the list
// is consulted, so a device busy with an operation is never asked anything.
#include <optional>
#include <string>
#include <vector>

#include "dfu/dfu_device.h"
#include "dfu/usb_transport.h"

namespace dfu {

enum class PresenceState {
    pending,       // listed, not read yet
    identified,    // a DFU interface; `identity` holds it
    notDfu,        // no DFU interface, or malformed descriptors
    accessDenied,  // this process may not open it
    unreadable,    // did not answer; tried again on the next update that may identify
};

struct PresentDevice {
    BusDevice bus;
    PresenceState state = PresenceState::pending;
    std::optional<DfuInterface> identity;
};

class DevicePresence {
public:
    explicit DevicePresence(UsbBus& bus) : bus_(bus) {}

    // Lists the bus without talking to any device. When `mayIdentify`, also reads the
    // identity of devices seen for the first time (and of unreadable ones again).
    void update(bool mayIdentify);

    // Present devices in port order.
    const std::vector<PresentDevice>& devices() const { return devices_; }
    std::vector<DfuInterface> interfaces(InterfaceClass interfaceClass) const;
    // Port paths of devices that were found unopenable for lack of rights since the last
    // call; each device (each time it is plugged in) is named once.
    std::vector<std::string> takeNewlyDenied();
    // Ports of present devices this process may not open.
    std::vector<std::string> deniedPorts() const;

private:
    void identify(PresentDevice& device);

    UsbBus& bus_;
    std::vector<PresentDevice> devices_;
    std::vector<std::string> newlyDenied_;
};

}  // namespace dfu
