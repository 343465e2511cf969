#pragma once
// The upgrade window's view of the USB DFU devices: the device list, the current device,
// its checks, its memory mapping and the target list built from it.
#include <optional>
#include <string>
#include <vector>

#include "dfu/descriptors.h"
#include "dfu/device_presence.h"
#include "dfu/mapping.h"
#include "dfu/usb_transport.h"
#include "vardex/mainboard/TargetList.h"

namespace vardex {

struct DeviceEntry {
    std::string description;
    std::string path;        // upper case; empty when unreadable
    std::string portPath{};  // the USB port it is attached to ("1-4")
};

// The entry to select after a refresh: the first whose path begins with the remembered
// one (ignoring case), searching from entry 1 and wrapping to entry 0; else entry 0.
// -1 for an empty list.
int chooseDeviceEntry(const std::vector<DeviceEntry>& devices, const std::string& remembered);

// Whether a device path names the DFU interface class (its last 38 characters).
bool isDfuModePath(const std::string& path);

// DFU versions the window works with.
constexpr bool isSupportedDfuVersion(uint16_t version) { return version >= 0x011A && version <= 0x011F; }

// Every present interface of both classes, DFU mode first, as the window lists them.
std::vector<DeviceEntry> enumerateDevices(dfu::UsbBus& bus);
std::vector<DeviceEntry> listedDevices(const dfu::DevicePresence& presence);

// Why the selected device has no target list.
enum class SelectionProblem { none, nothingSelected, cannotOpen, unsupportedVersion, applicationMode, noMapping };

class DeviceDiscovery {
public:
    explicit DeviceDiscovery(dfu::UsbBus& bus) : bus_(bus), presence_(bus) {}

    // Rebuilds the list and selects the chosen entry. Devices already known are not
    // asked again; see `presence`.
    void refresh();
    // Restricts selection to the device with this interface path (ignoring case): when it
    // is absent nothing is selected. Empty lifts the restriction.
    void requirePath(std::string path) { requiredPath_ = std::move(path); }
    // Restricts selection to the device on this USB port path ("1-4"): the manikin that was
    // switched from the serial port on that port. Empty lifts the restriction.
    void requirePort(std::string portPath) { requiredPort_ = std::move(portPath); }
    const std::string& requiredPort() const { return requiredPort_; }
    // Selects entry `index` (-1 for none): checks it and reads its mapping.
    void select(int index);
    // Makes a path the current one at the current index (a device back under a new path).
    void adoptPath(const std::string& path);
    void clearMapping();

    const std::vector<DeviceEntry>& devices() const { return devices_; }
    int currentIndex() const { return currentIndex_; }
    const std::string& currentPath() const { return currentPath_; }
    bool deviceFound() const { return found_; }
    const std::vector<dfu::MappingEntry>& mapping() const { return mapping_; }
    TargetList& targets() { return targets_; }
    const TargetList& targets() const { return targets_; }
    // The USB device descriptor of the selected device, once it has been opened.
    const std::optional<dfu::DeviceDescriptor>& deviceDescriptor() const { return deviceDescriptor_; }
    SelectionProblem selectionProblem() const { return problem_; }
    const std::string& requiredPath() const { return requiredPath_; }
    // What is attached, as last listed; shared with the window's device watch.
    dfu::DevicePresence& presence() { return presence_; }
    const dfu::DevicePresence& presence() const { return presence_; }

private:
    SelectionProblem checkAndMap(const std::string& path);

    dfu::UsbBus& bus_;
    dfu::DevicePresence presence_;
    std::vector<DeviceEntry> devices_;
    int currentIndex_ = -1;
    std::string currentPath_;
    std::string requiredPath_;
    std::string requiredPort_;
    bool found_ = false;
    std::optional<dfu::DeviceDescriptor> deviceDescriptor_;
    SelectionProblem problem_ = SelectionProblem::nothingSelected;
    std::vector<dfu::MappingEntry> mapping_;
    TargetList targets_;
};

}  // namespace vardex
