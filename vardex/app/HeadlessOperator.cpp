#include "vardex/app/HeadlessOperator.h"

#include <chrono>
#include <ostream>

#include "vardex/app/HeadlessUpgradeView.h"
#include "vardex/app/ProgressText.h"
#include "vardex/mainboard/RescueAdvice.h"
#include "vardex/mainboard/UnattendedUpgrade.h"
#include "vardex/mainboard/UpgradeWindow.h"

namespace vardex {
namespace {

std::string oneLine(const std::string& text) { return replaceAll(replaceAll(text, "\r\n", " "), "\n", " "); }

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

HeadlessOperator::HeadlessOperator(std::ostream& out, std::ostream& errors, BusOpener openBus)
    : out_(out), errors_(errors), openBus_(std::move(openBus)) {}

void HeadlessOperator::window(const std::string& title) { errors_ << "Window: " << title << "\n" << std::flush; }

void HeadlessOperator::cannotAsk() {
    if (toldNoDesktop_) return;
    toldNoDesktop_ = true;
    errors_ << "vardex: this run asks the operator, and the operator's windows need a desktop (no display was "
               "found); every question is answered with Cancel. Start vardex on a desktop. --silent upgrades the "
               "manikins on their serial ports without questions; a manikin waiting in its boot loader is upgraded "
               "on a desktop or with \"vardexctl dfu-write FILE\".\n"
            << std::flush;
}

MessageAnswer HeadlessOperator::showMessage(const std::string& text, MessageButtons buttons, MessageIcon) {
    errors_ << "Message: " << oneLine(text) << "\n" << std::flush;
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    cannotAsk();
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

std::optional<int> HeadlessOperator::selectManikin(const ManikinSelection&) {
    window("Select manikin to update");
    cannotAsk();
    return std::nullopt;
}

std::optional<FirmwareChoice> HeadlessOperator::chooseManikinType() {
    window("Select Manikin Type");
    cannotAsk();
    return std::nullopt;
}

void HeadlessOperator::showCanModuleWait() {
    window("Updating or checking CAN modules...Please wait... (This might take up to 2 minutes)");
}

void HeadlessOperator::showOtherRunWait() { window(kOtherRunWaitText); }

bool HeadlessOperator::runUpgradeWindow(const UpgradeWindowRequest& request) {
    window("Manikin Update Tool");
    const std::shared_ptr<dfu::UsbBus> bus = openBus_ ? openBus_() : nullptr;
    if (!bus) {
        errors_ << "vardex: USB cannot be used (libusb did not start), so the main board was not upgraded; check "
                   "that libusb-1.0 is installed and that /dev/bus/usb is readable\n"
                << std::flush;
        return false;
    }
    HeadlessUpgradeView view(out_, errors_);
    UnattendedRequest unattended{.firmwarePath = request.firmwarePath, .verify = request.verify};
    if (!request.usbPort.empty())
        unattended.switchedManikin = {request.usbPort, request.serialPort, request.firmwarePath};
    UnattendedUpgrade run(bus, view, unattended);
    run.start();
    // Whether the board came back is for the orchestration to see on its serial port.
    if (run.runToEnd(stopRequested_) == UnattendedOutcome::Stopped) return false;
    const UpgradeWindow& upgrade = run.window();
    if (upgrade.gaveUp())
        errors_ << "vardex: the main board upgrade did not complete: " << whyGivenUp(upgrade, view.reportedProblems())
                << "\n"
                << std::flush;
    if (const auto advice = upgrade.rescueAdvice()) errors_ << "vardex: " << *advice << "\n" << std::flush;
    return upgrade.upgradeSucceeded();
}

}  // namespace vardex
