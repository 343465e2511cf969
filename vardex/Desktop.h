#pragma once
// The operator's desktop, when this run has one: its windows serve every dialog, and a
// request to end the run closes them. Each platform has its own form; without a desktop
// the headless operator serves.
#include <functional>
#include <memory>

#include "dfu/usb_transport.h"
#include "vardex/app/Operator.h"

namespace vardex {

class Desktop {
public:
    using BusOpener = std::function<std::shared_ptr<dfu::UsbBus>()>;
    virtual ~Desktop() = default;
    virtual Operator& person() = 0;
};

// Null when no display can be reached (said on standard error where one was expected).
std::unique_ptr<Desktop> openDesktop(int& argc, char** argv, Desktop::BusOpener openBus);

}  // namespace vardex
