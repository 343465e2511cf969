/*
 * Keeps a list of the devices on the bus together with what is known of each. update() refreshes
 * the list and carries known entries over with their state, identify() settles the state of an
 * entry, and the remaining methods answer from the stored list without touching the bus.
 */
#include "dfu/device_presence.h"

#include <algorithm>

namespace dfu {
namespace {

// The other states last for as long as the device stays listed, so a denied or non-DFU device is
// not opened again.
bool needsReading(PresenceState state) { return state == PresenceState::pending || state == PresenceState::unreadable; }

}  // namespace

void DevicePresence::update(bool mayIdentify) {
    std::vector<PresentDevice> now;
    for (BusDevice& listed : bus_.devices()) {
        const auto known = std::find_if(devices_.begin(), devices_.end(),
                                        [&](const PresentDevice& device) { return device.bus == listed; });
        now.push_back(known != devices_.end() ? std::move(*known) : PresentDevice{std::move(listed), {}, {}});
    }
    // A device missing from the new list is dropped with its identity, so it starts afresh if it
    // returns.
    devices_ = std::move(now);
    if (!mayIdentify) return;
    for (PresentDevice& device : devices_) {
        if (needsReading(device.state)) identify(device);
    }
}

void DevicePresence::identify(PresentDevice& device) {
    OpenedDevice opened = bus_.openDevice(device.bus.portPath);
    if (!opened.device) {
        if (opened.failure == OpenFailure::accessDenied) {
            device.state = PresenceState::accessDenied;
            newlyDenied_.push_back(device.bus.portPath);
        } else {
            device.state = PresenceState::unreadable;
        }
        return;
    }
    Result<DfuInterface> identity = readIdentity(*opened.device, device.bus.portPath);
    if (identity.ok()) {
        device.state = PresenceState::identified;
        device.identity = std::move(*identity);
    } else {
        // Only a device that answered with unfit descriptors is settled as notDfu; another failure
        // leaves it unreadable, to be tried at the next permitted update.
        device.state = identity.code() == ResultCode::badDescriptor ? PresenceState::notDfu : PresenceState::unreadable;
    }
}

std::vector<DfuInterface> DevicePresence::interfaces(InterfaceClass interfaceClass) const {
    std::vector<DfuInterface> found;
    for (const PresentDevice& device : devices_) {
        if (device.identity && device.identity->interfaceClass == interfaceClass) found.push_back(*device.identity);
    }
    return found;
}

std::vector<std::string> DevicePresence::takeNewlyDenied() {
    std::vector<std::string> taken;
    for (std::string& port : newlyDenied_) {
        // A port can be unplugged or change state after it was queued, so only ports still denied
        // are reported.
        const bool stillThere = std::any_of(devices_.begin(), devices_.end(), [&](const PresentDevice& device) {
            return device.bus.portPath == port && device.state == PresenceState::accessDenied;
        });
        if (stillThere) taken.push_back(std::move(port));
    }
    newlyDenied_.clear();
    return taken;
}

std::vector<std::string> DevicePresence::deniedPorts() const {
    std::vector<std::string> ports;
    for (const PresentDevice& device : devices_) {
        if (device.state == PresenceState::accessDenied) ports.push_back(device.bus.portPath);
    }
    return ports;
}

}  // namespace dfu
