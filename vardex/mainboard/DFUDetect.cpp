/*
 * Counts the attached devices in DFU mode that carry one fixed description, and writes access
 * advice to a stream for ports that newly refused to open.
 */
#include "vardex/mainboard/DFUDetect.h"

#include <iostream>

#include "dfu/device_presence.h"
#include "vardex/mainboard/AccessAdvice.h"

namespace vardex {

int DFUDetect::dfuModeCount() const {
    const std::unique_ptr<dfu::UsbBus> bus = dfu::openSystemBus();
    // Without a system bus the result is 0, the same as for a bus without matching devices.
    return bus ? dfuModeCount(*bus) : 0;
}

int DFUDetect::dfuModeCount(dfu::UsbBus& bus) const { return dfuModeCount(bus, std::cerr); }

int DFUDetect::dfuModeCount(dfu::UsbBus& bus, std::ostream& diagnostics) const {
    dfu::DevicePresence presence(bus);
    presence.update(true);
    for (const std::string& port : presence.takeNewlyDenied())
        diagnostics << "vardex: " << accessDeniedText(port) << "\n";
    diagnostics << std::flush;
    int count = 0;
    for (const dfu::DfuInterface& found : presence.interfaces(dfu::InterfaceClass::dfuMode)) {
        // An absent description compares unequal, so an unnamed device is not counted.
        if (found.description == "STM Device in DFU Mode") ++count;
    }
    return count;
}

}  // namespace vardex
