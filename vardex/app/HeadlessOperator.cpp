/*
 * Stands in for the operator's windows by writing their titles and messages to the error stream.
 * Questions get a refusing answer at once, so no call waits for input. An upgrade still runs, with
 * a text view in place of its window.
 */
#include "vardex/app/HeadlessOperator.h"

#include <chrono>
#include <ostream>

#include "vardex/app/HeadlessUpgradeView.h"
#include "vardex/app/ProgressText.h"
#include "vardex/app/WindowlessUpgrade.h"

namespace vardex {
namespace {

// The pair goes first: "a\r\nb" becomes "a b", while replacing "\n" first would leave the "\r"
// behind.
std::string oneLine(const std::string& text) { return replaceAll(replaceAll(text, "\r\n", " "), "\n", " "); }

}  // namespace

HeadlessOperator::HeadlessOperator(std::ostream& out, std::ostream& errors, BusOpener openBus)
    : out_(out), errors_(errors), openBus_(std::move(openBus)) {}

void HeadlessOperator::window(const std::string& title) { errors_ << "Window: " << title << "\n" << std::flush; }

void HeadlessOperator::cannotAsk() {
    // The explanation appears once per operator object, however many questions follow.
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
    // An Ok message leaves nothing to decide, so it returns before the no-desktop explanation.
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    cannotAsk();
    // A Yes/No question has no Cancel button, so No is its refusal.
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

std::optional<int> HeadlessOperator::selectManikin(const ManikinSelection&) {
    window("Select manikin to update");
    cannotAsk();
    // An empty result is the Cancel answer here; no manikin is picked by default.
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
    HeadlessUpgradeView view(out_, errors_);
    // The callbacks refer to the local view and to this object, so they must not be kept after
    // this function returns.
    return upgradeWithoutWindow(
        openBus_, view, request, stopRequested_, [&view] { return view.reportedProblems(); },
        [this](const std::string& line) { errors_ << line << "\n"
                                                  << std::flush; });
}

}  // namespace vardex
