/*
 * Counts waiting boot loaders by listing the bus's DFU-mode interfaces and comparing descriptions;
 * the form without arguments opens the system bus for the other.
 */
#include "DFUDetect.h"

#include "dfu/dfu_device.h"

namespace vardex {

int DFUDetect::dfuModeCount() const {
    const std::unique_ptr<dfu::UsbBus> bus = dfu::openSystemBus();
    return bus ? dfuModeCount(*bus) : 0;
}

int DFUDetect::dfuModeCount(dfu::UsbBus& bus) const {
    int count = 0;
    for (const dfu::DfuInterface& found : dfu::listDfuInterfaces(bus, dfu::InterfaceClass::dfuMode)) {
        if (found.description == "STM Device in DFU Mode") ++count;
    }
    return count;
}

}  // namespace vardex
