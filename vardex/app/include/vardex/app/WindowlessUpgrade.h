#pragma once
// The upgrade window run to its end without a window, as a silent run has it: by the
// headless operator for one manikin at a time, and by a parallel pass for several at once,
// each on a thread of its own with a bus of its own.
#include <functional>
#include <memory>
#include <string>

#include "dfu/usb_transport.h"
#include "vardex/app/Operator.h"
#include "vardex/app/PassConsole.h"
#include "vardex/mainboard/UpgradeView.h"

namespace vardex {

using BusOpener = std::function<std::shared_ptr<dfu::UsbBus>()>;

// True when the image was written whole. Why it was not goes to `errorLine`, with
// `reportedProblems` telling whether the view printed reports that the line may point to.
bool upgradeWithoutWindow(const BusOpener& openBus, UpgradeView& view, const UpgradeWindowRequest& request,
                          const std::function<bool()>& stopRequested, const std::function<bool()>& reportedProblems,
                          const std::function<void(const std::string&)>& errorLine);

// The main-board step of a parallel pass: one manikin's upgrade without a window on the
// calling thread, its progress on its console line; true when the image was written whole.
using UpgradeAlongside = std::function<bool(const UpgradeWindowRequest& request, ManikinConsole& console)>;

// Each call opens a bus of its own, so that no upgrade shares a device listing or a
// connection with another.
UpgradeAlongside upgradesWithoutWindow(BusOpener openBus, std::function<bool()> stopRequested);

}  // namespace vardex
