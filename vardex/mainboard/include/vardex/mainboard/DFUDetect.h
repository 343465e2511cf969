#pragma once
// How many manikins wait in DFU mode: interfaces of the DFU class whose description is
// exactly that of the boot loader.
#include <ostream>

#include "dfu/usb_transport.h"

namespace vardex {

class DFUDetect {
public:
    virtual ~DFUDetect() = default;
    // On the system's bus; 0 when the bus cannot be reached.
    int dfuModeCount() const;
    int dfuModeCount(dfu::UsbBus& bus) const;
    // Devices that are attached but may not be opened are not counted; each is named on
    // `diagnostics` with the rights it lacks (standard error for the two above).
    int dfuModeCount(dfu::UsbBus& bus, std::ostream& diagnostics) const;
};

}  // namespace vardex
