#pragma once
// The upgrade window run without anyone in front of it, as `vardex --silent` and
// `vardexctl dfu-write` run it: no message box is answered, the window closes by itself
// when done, each ended operation is followed at once and the 300 ms timer does the rest.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dfu/usb_transport.h"
#include "vardex/mainboard/OperationEndSignal.h"
#include "vardex/mainboard/UpgradeView.h"
#include "vardex/mainboard/UpgradeWindow.h"

namespace vardex {

struct UnattendedRequest {
    std::string firmwarePath;
    bool verify = false;
    // The manikin the run switched into its boot loader itself: only its device is taken.
    std::optional<SwitchedManikin> switchedManikin{};
    // Otherwise, the device to take: by interface path, by USB port path, or the first.
    std::string interfacePath{};
    std::string usbPort{};
    std::optional<int64_t> idleLimitSeconds{};
};

enum class UnattendedOutcome {
    WrittenAndReturned,  // the image is in and the board runs its application again
    WrittenNotReturned,  // the image is in; the board did not leave its boot loader
    NotWritten,          // given up, or closed before the image was written
    Stopped,             // the run was asked to end
};

class UnattendedUpgrade {
public:
    UnattendedUpgrade(std::shared_ptr<dfu::UsbBus> bus, UpgradeView& view, const UnattendedRequest& request);
    UnattendedUpgrade(const UnattendedUpgrade&) = delete;
    UnattendedUpgrade& operator=(const UnattendedUpgrade&) = delete;

    // Starts the window: the device list, the first device, the first step.
    void start();
    // Runs until the window has closed or `stopRequested` says so; leaving ends the window,
    // which stops its operation.
    UnattendedOutcome runToEnd(const std::function<bool()>& stopRequested = {});

    const UpgradeWindow& window() const { return window_; }

private:
    OperationEndSignal operationEnd_;  // before the window: its operations call it until it is gone
    UpgradeWindow window_;
};

}  // namespace vardex
