/*
 * Lists the attached DFU devices, chooses one and reads from it what an upgrade needs: the device
 * descriptor and the memory mapping that fills the target rows. refresh() scans the bus and ends
 * in select(), which drops everything known of the former device before checkAndMap() opens the
 * new one. Listed paths are kept in upper case, so the case in which a path arrives does not
 * matter when entries are compared.
 */
#include "vardex/mainboard/DeviceDiscovery.h"

#include <algorithm>
#include <cctype>

#include "dfu/dfu_device.h"
#include "dfu/guid.h"

namespace vardex {
namespace {

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && upperCase(text.substr(0, prefix.size())) == upperCase(prefix);
}

void appendClass(const dfu::DevicePresence& presence, dfu::InterfaceClass interfaceClass,
                 std::vector<DeviceEntry>& devices) {
    for (const dfu::DfuInterface& found : presence.interfaces(interfaceClass)) {
        devices.push_back({found.description.value_or("(Unnamed DFU device)"), upperCase(found.path), found.portPath});
    }
}

}  // namespace

// The search begins at entry 1 and takes entry 0 last: with three devices the order is 1, 2, 0. If
// several paths start with the remembered one, a later entry therefore wins over the first. No
// match falls back to entry 0, and an empty list gives -1.
int chooseDeviceEntry(const std::vector<DeviceEntry>& devices, const std::string& remembered) {
    if (devices.empty()) return -1;
    if (remembered.empty()) return 0;
    for (size_t step = 1; step <= devices.size(); ++step) {
        const size_t index = step % devices.size();
        if (startsWithIgnoringCase(devices[index].path, remembered)) return static_cast<int>(index);
    }
    return 0;
}

bool isDfuModePath(const std::string& path) {
    const std::string guid = dfu::formatGuid(dfu::dfuInterfaceGuid);
    // Only the path is converted here, so the match relies on formatGuid() returning capital
    // letters. The size check keeps the subtraction from wrapping on a short path.
    return path.size() >= guid.size() && upperCase(path.substr(path.size() - guid.size())) == guid;
}

std::vector<DeviceEntry> listedDevices(const dfu::DevicePresence& presence) {
    std::vector<DeviceEntry> devices;
    // DFU mode goes first, so the fallback entry 0 is a device ready for writing whenever one is
    // attached.
    appendClass(presence, dfu::InterfaceClass::dfuMode, devices);
    appendClass(presence, dfu::InterfaceClass::application, devices);
    return devices;
}

std::vector<DeviceEntry> enumerateDevices(dfu::UsbBus& bus) {
    dfu::DevicePresence presence(bus);
    presence.update(true);
    return listedDevices(presence);
}

void DeviceDiscovery::refresh() {
    // Read before select() below replaces the path, so the same device can be found again after
    // the scan.
    const std::string remembered = currentIndex_ >= 0 ? currentPath_ : std::string();
    targets_.saveSelectionAndClear();
    presence_.update(true);
    devices_ = listedDevices(presence_);
    if (requiredPath_.empty() && requiredPort_.empty()) {
        select(chooseDeviceEntry(devices_, remembered));
        return;
    }
    // Only the required device may be written: another one is another manikin.
    const auto required = std::find_if(devices_.begin(), devices_.end(), [&](const DeviceEntry& entry) {
        return (requiredPath_.empty() || entry.path == upperCase(requiredPath_)) &&
               (requiredPort_.empty() || entry.portPath == requiredPort_);
    });
    // There is no fallback to another entry here: if the required device is absent, nothing is
    // selected.
    select(required == devices_.end() ? -1 : static_cast<int>(required - devices_.begin()));
}

void DeviceDiscovery::select(int index) {
    clearMapping();
    // After refresh() the rows are already gone; a second call on an empty list leaves the saved
    // selection as it was.
    targets_.saveSelectionAndClear();
    found_ = false;
    deviceDescriptor_.reset();
    // Stays in force if the index is out of range, because the function then returns before any
    // check.
    problem_ = SelectionProblem::nothingSelected;
    currentIndex_ = index >= 0 && static_cast<size_t>(index) < devices_.size() ? index : -1;
    if (currentIndex_ < 0) return;
    currentPath_ = devices_[static_cast<size_t>(currentIndex_)].path;
    problem_ = checkAndMap(currentPath_);
    // A device in application mode counts as found, without targets.
    found_ = problem_ == SelectionProblem::none || problem_ == SelectionProblem::applicationMode;
    if (found_) targets_.fill(mapping_);
}

// The order of the checks decides which problem is reported. The device descriptor is stored
// before the later checks, so it remains available for a device in application mode; the mapping
// is read only in DFU mode.
SelectionProblem DeviceDiscovery::checkAndMap(const std::string& path) {
    dfu::Result<dfu::DfuDevice> device = dfu::DfuDevice::open(bus_, path);
    if (!device.ok()) return SelectionProblem::cannotOpen;
    deviceDescriptor_ = device->deviceDescriptor();
    const dfu::Result<dfu::DfuFunctionalDescriptor> functional = device->dfuDescriptor();
    if (!functional.ok() || !isSupportedDfuVersion(functional->dfuVersion()))
        return SelectionProblem::unsupportedVersion;
    if (!isDfuModePath(path)) return SelectionProblem::applicationMode;
    dfu::Result<std::vector<dfu::MappingEntry>> mapping = device->readMapping();
    if (!mapping.ok()) return SelectionProblem::noMapping;
    mapping_ = std::move(*mapping);
    return SelectionProblem::none;
}

// Puts the new path in front of the current entry and makes it current: with entry 1 selected, the
// new one becomes entry 1 and the old one moves to 2. The port is copied before the insertion
// shifts the entries. Mapping and targets stay untouched until the next select().
void DeviceDiscovery::adoptPath(const std::string& path) {
    const std::string upper = upperCase(path);
    const size_t at = currentIndex_ >= 0 ? static_cast<size_t>(currentIndex_) : 0;
    const std::string port = currentIndex_ >= 0 ? devices_[at].portPath : std::string();
    devices_.insert(devices_.begin() + static_cast<std::ptrdiff_t>(std::min(at, devices_.size())), {"", upper, port});
    currentIndex_ = static_cast<int>(std::min(at, devices_.size() - 1));
    currentPath_ = upper;
}

void DeviceDiscovery::clearMapping() { mapping_.clear(); }

}  // namespace vardex
