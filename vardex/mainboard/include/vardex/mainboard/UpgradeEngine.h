#pragma once
// Writes the firmware file into the current DFU device: erase, then download, per
// selected target, then one return to the application. Launched, polled on the window's
// timer and stopped from the window's thread only; the operation handle is the token.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dfu/background_operations.h"
#include "vardex/mainboard/DeviceDiscovery.h"
#include "vardex/mainboard/ErrorReport.h"
#include "vardex/mainboard/TextProgressModel.h"
#include "vardex/mainboard/UpgradeView.h"

namespace vardex {

// What the engine needs from the window around it.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual int64_t nowSeconds() = 0;
    // The device list is to be read again, and a new attempt may start from it, once the
    // engine has returned: the host decides, so the engine is never re-entered.
    virtual void refreshWanted() = 0;
    // A message box in an interactive run, the run's output in a silent one.
    virtual void tell(const std::string& text) = 0;
    // An erase or download that failed or lost its device, or a launch that failed.
    virtual void attemptFailed(bool retryCanHelp) = 0;
    virtual void returnFinished(bool succeeded) = 0;
};

class UpgradeEngine {
public:
    UpgradeEngine(dfu::BackgroundOperations& operations, DeviceDiscovery& discovery, UpgradeView& view,
                  TextProgressModel& progress, EngineHost& host);

    void setFirmwarePath(std::string path) { callerPath_ = std::move(path); }
    // Reads every written range back and compares it with the image before the board is
    // returned to its application.
    void setVerify(bool verify) { verify_ = verify; }
    bool verifies() const { return verify_; }

    void automaticStart();
    void launchUpgrade(int target);
    void launchReturn();
    void timerStep();
    void deviceUnplugged();
    void stop();

    bool running() const { return handle_ != 0; }
    bool upgradeSucceeded() const { return upgradeSucceeded_; }
    int64_t startTime() const { return startTime_; }
    int targetNumber() const { return target_; }
    // Whether any operation has been launched (and so the device may have been written).
    bool attempted() const { return attempted_; }
    // The code of the last failure reported (or told as not supported), if any.
    std::optional<dfu::ResultCode> lastError() const { return lastError_; }

private:
    void onProgress(const dfu::DfuOperationContext& context);
    void onError(dfu::DfuOperationContext context);
    void eraseCompleted(dfu::DfuOperationContext context);
    void continueWith(dfu::DfuOperationContext context, dfu::OperationCode next);
    void upgradeCompleted();
    void launchVerify();
    void targetWritten();
    void verifyUnsupported();
    void returnCompleted();
    void launched(const dfu::Result<dfu::OperationHandle>& handle, const dfu::DfuOperationContext& context);
    void report(const dfu::DfuOperationContext& context);
    void reportCode(dfu::ResultCode code);
    // Reports a file that cannot go into this device, and gives the attempt up.
    void refuseFile(dfu::ResultCode code);
    void showErrorOnBar(const std::string& text);
    void listImages();
    dfu::DfuOperationContext freshContext(dfu::OperationCode operation) const;

    dfu::BackgroundOperations& operations_;
    DeviceDiscovery& discovery_;
    UpgradeView& view_;
    TextProgressModel& progress_;
    EngineHost& host_;

    std::string callerPath_;
    std::string filePath_;
    dfu::OperationHandle handle_ = 0;
    int target_ = -1;
    std::shared_ptr<dfu::Image> downloadImage_;
    int64_t startTime_ = 0;
    bool upgradeSucceeded_ = false;
    std::string lastPhase_;
    std::optional<dfu::ResultCode> lastError_;
    bool attempted_ = false;
    bool verify_ = false;
};

}  // namespace vardex
