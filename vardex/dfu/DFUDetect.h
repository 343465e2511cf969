#pragma once
// How many manikins wait in DFU mode: interfaces of the DFU class whose description is
// exactly that of the boot loader.
#include "dfu/usb_transport.h"

namespace vardex {

class DFUDetect {
public:
    virtual ~DFUDetect() = default;
    // On the system's bus; 0 when the bus cannot be reached.
    int dfuModeCount() const;
    int dfuModeCount(dfu::UsbBus& bus) const;
};

}  // namespace vardex
