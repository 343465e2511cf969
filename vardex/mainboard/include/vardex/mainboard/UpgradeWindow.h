#pragma once
// The logic of the upgrade window: start-up, the 300 ms timer, device arrivals and
// removals, the close rules and, for unattended runs, closing by itself when done.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "dfu/background_operations.h"
#include "vardex/mainboard/DeviceDiscovery.h"
#include "vardex/mainboard/SilentRunLimits.h"
#include "vardex/mainboard/SinglePortBus.h"
#include "vardex/mainboard/TextProgressModel.h"
#include "vardex/mainboard/UpgradeEngine.h"
#include "vardex/mainboard/UpgradeView.h"

namespace vardex {

// A manikin that the run switched from its application into its boot loader.
struct SwitchedManikin {
    std::string usbPort;     // "1-4": where its boot loader appears, as its serial port did
    std::string serialPort;  // "/dev/ttyACM0": the port it was switched from
    std::string firmwarePath;
};

class UpgradeWindow final : private EngineHost {
public:
    // Whole seconds; elapsed times and the silent-run limits are differences of two readings.
    using Clock = std::function<int64_t()>;
    // Seconds of the monotonic clock: what the window runs on unless told otherwise.
    static int64_t monotonicSeconds();
    static int64_t systemSeconds();

    // Why a silent run gave up. `accessDenied`: the only device it could take was there,
    // but this user may not open it; `switchRefused`: the manikin stayed on its serial
    // port after the command to enter its boot loader.
    enum class GiveUpReason { none, idle, retriesUsedUp, cannotRetry, accessDenied, switchRefused };

    // How long a switched manikin may stay on its serial port before the window says it
    // refused the switch (it leaves within a second when it obeys).
    static constexpr int64_t switchGraceSeconds = 5;

    UpgradeWindow(std::shared_ptr<dfu::UsbBus> bus, UpgradeView& view, Clock clock = monotonicSeconds);
    UpgradeWindow(const UpgradeWindow&) = delete;
    UpgradeWindow& operator=(const UpgradeWindow&) = delete;
    ~UpgradeWindow() override;

    // Set by the caller before `initialise`.
    void setFirmwarePath(std::string path) { engine_.setFirmwarePath(std::move(path)); }
    void setCloseWhenDone(bool close) { closeWhenDone_ = close; }
    // An unattended run: no message boxes, and it gives up instead of waiting forever.
    void setSilentRun(bool silent) { silent_ = silent; }
    // Seconds without a running operation after which a silent run gives up (default 60).
    void setIdleLimit(int64_t seconds) { idleLimit_ = seconds; }
    // The run switched this manikin into its boot loader itself: only the DFU device on its
    // USB port is taken, and a failure before the first erase returns the board to the
    // firmware it had. Before `initialise`.
    void serveSwitchedManikin(SwitchedManikin manikin);
    // Only the device on this USB port path is seen, opened and written. Before `initialise`.
    void restrictToPort(const std::string& portPath);

    // `wake` is called on an operation's own thread when the operation ends; it only has
    // to make the window's thread call `operationEnded` soon. Before `initialise`.
    void notifyOperationEnd(std::function<void()> wake);

    void initialise();
    // Timer 1, every 300 ms: device changes, elapsed time, the engine's step.
    void timerTick();
    // On the window's thread after `wake`: the engine's step at once, so an ended
    // operation is followed up without waiting for the next tick.
    void operationEnded();
    // Between two ticks while no device is selected and no operation runs: the bus is
    // looked at now, as a PC's arrival notification comes at once, not at the next tick.
    void watchForArrival();
    bool waitingForDevice() const {
        return !closed_ && !engine_.running() && !engine_.upgradeSucceeded() && discovery_.currentIndex() < 0;
    }
    // The close button or the cancel key.
    void requestClose();
    void deviceArrived();
    void deviceRemoved(const std::string& path);

    bool upgradeSucceeded() const { return engine_.upgradeSucceeded(); }
    // Whether the board was returned to its application after the upgrade.
    bool returnedToApplication() const { return returned_; }
    bool isClosed() const { return closed_; }
    // A silent run that gave up.
    bool gaveUp() const { return gaveUp_; }
    GiveUpReason giveUpReason() const { return giveUpReason_; }
    // For a switched manikin whose upgrade did not complete and whose boot loader is still
    // on the bus: how to rescue it, as one line without a line end.
    std::optional<std::string> rescueAdvice() const;
    const std::optional<SwitchedManikin>& switchedManikin() const { return switched_; }
    int64_t idleLimit() const { return idleLimit_; }
    const std::string& elapsedTime() const { return elapsedText_; }
    const DeviceDiscovery& discovery() const { return discovery_; }
    DeviceDiscovery& discovery() { return discovery_; }
    const UpgradeEngine& engine() const { return engine_; }
    UpgradeEngine& engine() { return engine_; }
    const TextProgressModel& progress() const { return progress_; }

private:
    int64_t nowSeconds() override { return clock_(); }
    void refreshWanted() override;
    void tell(const std::string& text) override;
    void attemptFailed(bool retryCanHelp) override;
    void returnFinished(bool succeeded) override;

    // Rebuilds the device list; its device selection may start the engine again.
    void refreshDevices();
    void refreshIfWanted();
    void watchDevices();
    void stepEngine();
    void reportDeniedDevices();
    void selectAndStart();
    void giveUp(GiveUpReason reason);
    void close();
    void watchSwitch();
    bool deniedDeviceInTheWay() const;
    bool bootLoaderOnBus() const;
    void leaveUntouchedBootLoader();

    std::shared_ptr<SinglePortBus> bus_;
    dfu::BackgroundOperations operations_;
    UpgradeView& view_;
    Clock clock_;
    DeviceDiscovery discovery_;
    TextProgressModel progress_;
    UpgradeEngine engine_;
    SilentRunLimits limits_;
    std::set<std::string> knownPaths_;
    std::string elapsedText_ = "00:00:00";
    bool closeWhenDone_ = false;
    bool silent_ = false;
    bool closed_ = false;
    bool gaveUp_ = false;
    GiveUpReason giveUpReason_ = GiveUpReason::none;
    int64_t idleLimit_ = SilentRunLimits::idleLimitSeconds;
    bool returned_ = false;
    bool refreshPending_ = false;
    std::optional<SwitchedManikin> switched_;
    int64_t openedAt_ = 0;
    bool bootLoaderSeen_ = false;
    bool refusalTold_ = false;
    bool leavingUntouched_ = false;
};

}  // namespace vardex
