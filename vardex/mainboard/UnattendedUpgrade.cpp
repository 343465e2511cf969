/*
 * Drives an upgrade window with nobody in front of it. The constructor passes the request on to
 * the window, start() opens it, and runToEnd() then stands in for the window's event loop until it
 * closes. The end of an operation wakes that loop early, so the next step need not wait for a
 * tick.
 */
#include "vardex/mainboard/UnattendedUpgrade.h"

#include <algorithm>
#include <chrono>

namespace vardex {
namespace {

constexpr auto kWindowTimer = std::chrono::milliseconds(300);
// How often the bus is looked at between ticks while the window waits for its boot loader.
constexpr auto kArrivalWatch = std::chrono::milliseconds(20);

}  // namespace

UnattendedUpgrade::UnattendedUpgrade(std::shared_ptr<dfu::UsbBus> bus, UpgradeView& view,
                                     const UnattendedRequest& request)
    : window_(std::move(bus), view) {
    window_.notifyOperationEnd([this] { operationEnd_.notify(); });
    window_.setFirmwarePath(request.firmwarePath);
    window_.engine().setVerify(request.verify);
    // Nobody is there to press Close or to answer a message box.
    window_.setSilentRun(true);
    window_.setCloseWhenDone(true);
    if (request.idleLimitSeconds) window_.setIdleLimit(*request.idleLimitSeconds);
    if (request.switchedManikin) {
        // This restricts the window to the manikin's own USB port, so the request's interface path
        // and port are not used.
        window_.serveSwitchedManikin(*request.switchedManikin);
    } else {
        if (!request.interfacePath.empty()) window_.discovery().requirePath(request.interfacePath);
        if (!request.usbPort.empty()) window_.restrictToPort(request.usbPort);
    }
}

void UnattendedUpgrade::start() { window_.initialise(); }

UnattendedOutcome UnattendedUpgrade::runToEnd(const std::function<bool()>& stopRequested) {
    using Clock = OperationEndSignal::Clock;
    auto nextTick = Clock::now() + kWindowTimer;
    while (!window_.isClosed()) {
        const bool watching = window_.waitingForDevice();
        // While waiting for a device the loop wakes every 20 ms, about 15 times within one 300 ms
        // tick.
        const bool ended =
            operationEnd_.waitUntil(watching ? std::min(nextTick, Clock::now() + kArrivalWatch) : nextTick);
        // A stop request goes before an operation's end that arrives with it.
        if (stopRequested && stopRequested()) return UnattendedOutcome::Stopped;
        if (ended) {
            window_.operationEnded();
            // nextTick stays as it was, so this step does not put off the regular tick.
            continue;
        }
        if (Clock::now() < nextTick) {
            window_.watchForArrival();
            continue;
        }
        window_.timerTick();
        // Counted from the end of the tick, so a slow one is not followed by a burst of late
        // ticks.
        nextTick = Clock::now() + kWindowTimer;
    }
    if (!window_.upgradeSucceeded()) return UnattendedOutcome::NotWritten;
    return window_.returnedToApplication() ? UnattendedOutcome::WrittenAndReturned
                                           : UnattendedOutcome::WrittenNotReturned;
}

}  // namespace vardex
