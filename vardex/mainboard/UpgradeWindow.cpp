#include "vardex/mainboard/UpgradeWindow.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "ProgressTexts.h"
#include "platform/SerialPort.h"
#include "vardex/mainboard/AccessAdvice.h"
#include "vardex/mainboard/RescueAdvice.h"

namespace vardex {
namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

int64_t UpgradeWindow::monotonicSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t UpgradeWindow::systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

UpgradeWindow::UpgradeWindow(std::shared_ptr<dfu::UsbBus> bus, UpgradeView& view, Clock clock)
    : bus_(std::make_shared<SinglePortBus>(std::move(bus))),
      operations_(bus_),
      view_(view),
      clock_(std::move(clock)),
      discovery_(*bus_),
      engine_(operations_, discovery_, view_, progress_, *this),
      limits_(clock_()) {}

UpgradeWindow::~UpgradeWindow() { engine_.stop(); }

void UpgradeWindow::initialise() {
    view_.setCloseEnabled(false);
    progress_.setShowText(false);
    progress_.setRange(0, 100);
    progress_.setPosition(0);
    limits_ = SilentRunLimits(clock_(), idleLimit_);
    openedAt_ = clock_();
    refreshDevices();
    for (const DeviceEntry& entry : discovery_.devices()) knownPaths_.insert(entry.path);
    progress_.setColours(ProgressColours::normal());
    view_.setProgress(progress_);
}

void UpgradeWindow::restrictToPort(const std::string& portPath) {
    bus_->restrictTo(portPath);
    discovery_.requirePort(portPath);
}

void UpgradeWindow::serveSwitchedManikin(SwitchedManikin manikin) {
    restrictToPort(manikin.usbPort);
    switched_ = std::move(manikin);
}

void UpgradeWindow::selectAndStart() {
    if (!engine_.upgradeSucceeded() && !closed_ && !leavingUntouched_) engine_.automaticStart();
}

void UpgradeWindow::refreshDevices() {
    if (closed_) return;
    refreshPending_ = false;
    discovery_.refresh();
    if (discovery_.currentIndex() >= 0) bootLoaderSeen_ = true;
    reportDeniedDevices();
    selectAndStart();
}

// Standard error always names the device; at the desktop, where nobody reads it, the
// window shows why it cannot go on when the device is the one it would take.
void UpgradeWindow::reportDeniedDevices() {
    for (const std::string& port : discovery_.presence().takeNewlyDenied()) {
        view_.writeDiagnostic(accessDeniedText(port));
        const bool ours = discovery_.requiredPort().empty() || discovery_.requiredPort() == port;
        if (silent_ || !ours || engine_.running() || discovery_.currentIndex() >= 0) continue;
        progress_.setColours(ProgressColours::error());
        progress_.setText("Manikin : no rights to open its USB device");
        progress_.setShowText(true);
        view_.setProgress(progress_);
        view_.showMessage(bootLoaderDeniedText(port) + ".");
    }
}

bool UpgradeWindow::deniedDeviceInTheWay() const {
    if (discovery_.currentIndex() >= 0) return false;
    const std::vector<std::string> denied = discovery_.presence().deniedPorts();
    if (discovery_.requiredPort().empty()) return !denied.empty();
    return std::find(denied.begin(), denied.end(), discovery_.requiredPort()) != denied.end();
}

bool UpgradeWindow::bootLoaderOnBus() const {
    if (!switched_) return false;
    for (const dfu::PresentDevice& device : discovery_.presence().devices()) {
        if (device.bus.portPath != switched_->usbPort) continue;
        if (device.state == dfu::PresenceState::accessDenied) return true;
        if (device.identity && device.identity->interfaceClass == dfu::InterfaceClass::dfuMode) return true;
    }
    return false;
}

std::optional<std::string> UpgradeWindow::rescueAdvice() const {
    // A boot loader once seen stays one until it returns, even while it is unplugged.
    if (!switched_ || engine_.upgradeSucceeded() || returned_) return std::nullopt;
    if (!bootLoaderSeen_ && !bootLoaderOnBus()) return std::nullopt;
    return rescueAdviceText(switched_->serialPort, switched_->usbPort, switched_->firmwarePath);
}

// A manikin that obeys leaves its serial port within a second; one still there after the
// grace time, with no boot loader on its USB port, refused or never heard the command.
void UpgradeWindow::watchSwitch() {
    if (!switched_ || bootLoaderSeen_ || refusalTold_ || switched_->serialPort.empty()) return;
    if (clock_() - openedAt_ < switchGraceSeconds || bootLoaderOnBus()) return;
    // Still there: the manikin has not left its serial port.
    if (!platform::serialPortPresent(switched_->serialPort)) return;
    refusalTold_ = true;
    if (silent_) {
        giveUp(GiveUpReason::switchRefused);
        return;
    }
    progress_.setColours(ProgressColours::error());
    progress_.setText("Manikin : still in its application");
    progress_.setShowText(true);
    view_.setProgress(progress_);
    view_.showMessage(switchRefusedText(switched_->serialPort, switchGraceSeconds) + ".");
}

// Nothing was erased: the board still holds the firmware it had, so it goes back to it
// instead of waiting in its boot loader for an operator.
void UpgradeWindow::leaveUntouchedBootLoader() {
    leavingUntouched_ = true;
    engine_.launchReturn();
}

void UpgradeWindow::notifyOperationEnd(std::function<void()> wake) { operations_.setEndListener(std::move(wake)); }

void UpgradeWindow::timerTick() {
    if (closed_) return;
    watchDevices();
    stepEngine();
    if (closed_) return;
    refreshIfWanted();
    watchSwitch();
    if (closed_) return;
    if (silent_ && limits_.idleTooLong(clock_(), engine_.running())) {
        giveUp(deniedDeviceInTheWay() ? GiveUpReason::accessDenied : GiveUpReason::idle);
    }
}

void UpgradeWindow::watchForArrival() {
    if (waitingForDevice()) watchDevices();
}

void UpgradeWindow::operationEnded() {
    if (closed_) return;
    stepEngine();
}

void UpgradeWindow::stepEngine() {
    if (!engine_.running()) return;
    elapsedText_ = elapsedTimeText(clock_() - engine_.startTime());
    view_.setElapsedTime(elapsedText_);
    engine_.timerStep();
    refreshIfWanted();
}

void UpgradeWindow::refreshWanted() { refreshPending_ = true; }

// A refresh under a running operation would rebuild the mapping it uses: it waits.
void UpgradeWindow::refreshIfWanted() {
    if (refreshPending_ && !closed_ && !engine_.running()) refreshDevices();
}

// Arrivals and removals, found by comparing the present interfaces with the last tick.
// Only the bus's device list is read: a device that an operation is writing may not
// answer anything else, and asking it would make it look unplugged. Devices that arrive
// meanwhile are read once the operation has ended.
void UpgradeWindow::watchDevices() {
    dfu::DevicePresence& presence = discovery_.presence();
    presence.update(!engine_.running());
    reportDeniedDevices();
    std::set<std::string> present;
    for (const DeviceEntry& entry : listedDevices(presence)) present.insert(entry.path);
    std::vector<std::string> removed;
    std::set_difference(knownPaths_.begin(), knownPaths_.end(), present.begin(), present.end(),
                        std::back_inserter(removed));
    const bool arrived = !std::includes(knownPaths_.begin(), knownPaths_.end(), present.begin(), present.end());
    knownPaths_ = std::move(present);
    for (const std::string& path : removed) {
        deviceRemoved(path);
        if (closed_) return;
    }
    if (arrived) deviceArrived();
}

void UpgradeWindow::deviceArrived() {
    refreshWanted();
    refreshIfWanted();
}

void UpgradeWindow::deviceRemoved(const std::string& path) {
    if (!engine_.running()) {
        refreshDevices();
    } else if (equalIgnoringCase(path, discovery_.currentPath())) {
        engine_.deviceUnplugged();
    }
}

void UpgradeWindow::requestClose() {
    if (closed_) return;
    if (engine_.running() && !view_.confirmLeave()) return;
    close();
}

void UpgradeWindow::close() {
    engine_.stop();
    closed_ = true;
    discovery_.clearMapping();
    view_.closeWindow();
}

void UpgradeWindow::tell(const std::string& text) {
    if (silent_) {
        view_.writeRunOutput(text);
    } else {
        view_.showMessage(text);
    }
}

void UpgradeWindow::attemptFailed(bool retryCanHelp) {
    if (!retryCanHelp && switched_ && !engine_.attempted() && !leavingUntouched_) {
        leaveUntouchedBootLoader();
        if (leavingUntouched_ && engine_.running()) return;
    }
    if (!silent_) return;
    if (!retryCanHelp) {
        giveUp(GiveUpReason::cannotRetry);
    } else if (limits_.failedAgain()) {
        giveUp(GiveUpReason::retriesUsedUp);
    }
}

void UpgradeWindow::returnFinished(bool succeeded) {
    returned_ = succeeded;
    if (leavingUntouched_) {
        if (silent_) giveUp(GiveUpReason::cannotRetry);
        return;
    }
    if (!succeeded && switched_) {
        view_.writeDiagnostic(returnFailedText(switched_->serialPort, switched_->usbPort, switched_->firmwarePath));
    }
    // An unattended run cannot wait for someone to press Close after a failed return.
    if ((succeeded && closeWhenDone_) || (!succeeded && silent_)) close();
}

void UpgradeWindow::giveUp(GiveUpReason reason) {
    gaveUp_ = true;
    giveUpReason_ = reason;
    close();
}

}  // namespace vardex
