#pragma once
// The logic of the upgrade window: start-up, the 300 ms timer, device arrivals and
// removals, the close rules and, for unattended runs, closing by itself when done.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "DeviceDiscovery.h"
#include "SilentRunLimits.h"
#include "TextProgressModel.h"
#include "UpgradeEngine.h"
#include "UpgradeView.h"
#include "dfu/background_operations.h"

namespace vardex {

class UpgradeWindow final : private EngineHost {
public:
    // Whole seconds; elapsed times and the silent-run limits are differences of two readings.
    using Clock = std::function<int64_t()>;
    // Seconds of the monotonic clock: what the window runs on unless told otherwise.
    static int64_t monotonicSeconds();
    static int64_t systemSeconds();

    // Why a silent run gave up.
    enum class GiveUpReason { none, idle, retriesUsedUp, cannotRetry };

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

    void initialise();
    // Timer 1, every 300 ms: device changes, elapsed time, the engine's step.
    void timerTick();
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
    int64_t idleLimit() const { return idleLimit_; }
    const std::string& elapsedTime() const { return elapsedText_; }
    const DeviceDiscovery& discovery() const { return discovery_; }
    DeviceDiscovery& discovery() { return discovery_; }
    const UpgradeEngine& engine() const { return engine_; }
    UpgradeEngine& engine() { return engine_; }
    const TextProgressModel& progress() const { return progress_; }

private:
    int64_t nowSeconds() override { return clock_(); }
    void refreshDevices() override;
    void tell(const std::string& text) override;
    void attemptFailed(bool retryCanHelp) override;
    void returnFinished(bool succeeded) override;

    void watchDevices();
    void reportDeniedDevices();
    void selectAndStart();
    void giveUp(GiveUpReason reason);
    void close();

    std::shared_ptr<dfu::UsbBus> bus_;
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
};

}  // namespace vardex
