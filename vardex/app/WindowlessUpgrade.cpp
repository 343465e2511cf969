/*
 * Runs a main board upgrade to its end without a display and turns its result into a bool and
 * error lines. The adapter at the end gives each manikin's upgrade a console view and passes it to
 * the shared runner, which opens the USB bus, drives the unattended upgrade and then reads the
 * outcome from its window model. The reason for giving up is put into words only after the run has
 * ended.
 */
#include "vardex/app/WindowlessUpgrade.h"

#include "ConsoleUpgradeView.h"
#include "vardex/mainboard/RescueAdvice.h"
#include "vardex/mainboard/UnattendedUpgrade.h"
#include "vardex/mainboard/UpgradeWindow.h"

namespace vardex {
namespace {

// `reported`: whether the window printed what went wrong, so that the line may point to it.
std::string whyGivenUp(const UpgradeWindow& upgrade, bool reported) {
    switch (upgrade.giveUpReason()) {
        case UpgradeWindow::GiveUpReason::idle:
            return "no manikin boot loader was there to write to for " + std::to_string(upgrade.idleLimit()) +
                   " s; check the cable and that the manikin shows up as a DFU device";
        case UpgradeWindow::GiveUpReason::retriesUsedUp:
            return reported ? "every attempt failed (see the reports above)" : "every attempt failed";
        case UpgradeWindow::GiveUpReason::cannotRetry:
            return reported ? "it failed in a way another attempt cannot mend (see the report above)"
                            : "it failed in a way another attempt cannot mend";
        case UpgradeWindow::GiveUpReason::accessDenied:
#ifdef _WIN32
            return "the manikin's boot loader is attached, but it could not be opened (access denied); close the "
                   "program that holds it as said above";
#else
            return "the manikin's boot loader is attached, but this user may not open it; install the udev rules and "
                   "join the plugdev group as said above";
#endif
        case UpgradeWindow::GiveUpReason::switchRefused:
            // Without a recorded switched manikin there is no serial port to name, so the general
            // text at the end is used.
            if (const auto& manikin = upgrade.switchedManikin()) {
                return switchRefusedText(manikin->serialPort, UpgradeWindow::switchGraceSeconds);
            }
            break;
        case UpgradeWindow::GiveUpReason::none:
            break;
    }
    return "the window closed before the image was written";
}

}  // namespace

bool upgradeWithoutWindow(const BusOpener& openBus, UpgradeView& view, const UpgradeWindowRequest& request,
                          const std::function<bool()>& stopRequested, const std::function<bool()>& reportedProblems,
                          const std::function<void(const std::string&)>& errorLine) {
    // An empty opener and one that returns null are treated alike: the run ends here, before an
    // upgrade is set up.
    const std::shared_ptr<dfu::UsbBus> bus = openBus ? openBus() : nullptr;
    if (!bus) {
        errorLine(
            "vardex: USB cannot be used (libusb did not start), so the main board was not upgraded; check that "
            "libusb-1.0 is installed and that /dev/bus/usb is readable");
        return false;
    }
    UnattendedRequest unattended{.firmwarePath = request.firmwarePath, .verify = request.verify};
    // An empty USB port means this run switched no manikin, so switchedManikin stays unset.
    if (!request.usbPort.empty())
        unattended.switchedManikin = {request.usbPort, request.serialPort, request.firmwarePath};
    UnattendedUpgrade run(bus, view, unattended);
    // A stopped run returns false at once, with neither a reason nor rescue advice written.
    run.start();
    // Whether the board came back is for the orchestration to see on its serial port.
    if (run.runToEnd(stopRequested) == UnattendedOutcome::Stopped) return false;
    const UpgradeWindow& upgrade = run.window();
    // The callback is asked only now, after the run, so it covers every problem the view reported;
    // an empty callback counts as nothing reported.
    if (upgrade.gaveUp()) {
        errorLine(std::string("vardex: the main board upgrade did not complete: ") +
                  whyGivenUp(upgrade, reportedProblems && reportedProblems()));
    }
    // Advice does not depend on the window having given up, so it can follow the reason line or
    // stand alone.
    if (const auto advice = upgrade.rescueAdvice()) errorLine("vardex: " + *advice);
    return upgrade.upgradeSucceeded();
}

UpgradeAlongside upgradesWithoutWindow(BusOpener openBus, std::function<bool()> stopRequested) {
    // The closure owns both callbacks and can be called repeatedly; each call passes the opener on
    // anew.
    return [openBus = std::move(openBus), stopRequested = std::move(stopRequested)](const UpgradeWindowRequest& request,
                                                                                    ManikinConsole& console) {
        // The view is local to this call; the lambdas may refer to it because the upgrade runs to
        // its end before the call returns.
        ConsoleUpgradeView view(console);
        return upgradeWithoutWindow(
            openBus, view, request, stopRequested, [&view] { return view.reportedProblems(); },
            [&console](const std::string& line) { console.errorLine(line); });
    };
}

}  // namespace vardex
