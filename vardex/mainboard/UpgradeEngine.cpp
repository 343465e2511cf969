/*
 * Runs an upgrade as a chain of background operations: erase, download, an optional read-back, the
 * same for the next selected target, and at last the return to the application. launchUpgrade()
 * and launchReturn() start an operation, timerStep() polls it, and onProgress() or onError()
 * decides what follows. handle_ names the running operation and is 0 when there is none, so a
 * finished operation is stopped before the next one is launched. Results go to the view, and the
 * host learns how the attempt or the return ended.
 */
#include "vardex/mainboard/UpgradeEngine.h"

#include <cstdio>

#include "ProgressTexts.h"
#include "dfu/dfuse_file.h"

namespace vardex {
namespace {

constexpr const char* succeededTitle = "Mankin software successfully updated!";
constexpr const char* unsupportedText = "This feature is not supported by this firmware.";
constexpr const char* unpluggedText = "Manikin unplugged...";
constexpr const char* cannotVerifyText =
    "The manikin's boot loader refuses to read back what was written, so it cannot be verified; it stays in its "
    "boot loader. Run again without --verify to write it without the check.";

// The phases of one attempt at a target; the upload is the read-back that verifies it.
bool partOfAnAttempt(dfu::OperationCode operation) {
    return operation == dfu::OperationCode::erase || operation == dfu::OperationCode::upgrade ||
           operation == dfu::OperationCode::upload;
}

}  // namespace

UpgradeEngine::UpgradeEngine(dfu::BackgroundOperations& operations, DeviceDiscovery& discovery, UpgradeView& view,
                             TextProgressModel& progress, EngineHost& host)
    : operations_(operations), discovery_(discovery), view_(view), progress_(progress), host_(host) {}

// The path is taken at the moment of launching, so the operation goes to the device selected then.
dfu::DfuOperationContext UpgradeEngine::freshContext(dfu::OperationCode operation) const {
    dfu::DfuOperationContext context;
    context.operation = operation;
    context.option = false;
    context.path = discovery_.currentPath();
    return context;
}

// A file that cannot be read gives an empty list without a message; the error is reported when
// launchUpgrade() reads the file.
void UpgradeEngine::listImages() {
    std::vector<std::string> lines;
    const dfu::Result<dfu::DfuseFile> file = dfu::readDfuseFile(filePath_);
    if (file.ok()) {
        for (const dfu::Image& image : file->images) {
            char line[300];
            std::snprintf(line, sizeof(line), "%02i\t%s", static_cast<int>(image.alternate), image.name.c_str());
            lines.emplace_back(line);
        }
    }
    view_.setImageList(lines);
}

// filePath_ is set anew from the caller's path on each automatic start. Without a selected row
// nothing is launched.
void UpgradeEngine::automaticStart() {
    filePath_ = callerPath_;
    listImages();
    const int target = discovery_.targets().firstSelected();
    if (target < 0) return;
    target_ = target;
    launchUpgrade(target);
}

void UpgradeEngine::launchUpgrade(int target) {
    // Read again for each target, so the checks below apply to the contents that are about to be
    // written.
    const dfu::Result<dfu::DfuseFile> file = dfu::readDfuseFile(filePath_);
    if (!file.ok()) {
        refuseFile(file.code());
        return;
    }
    // A file made for another device must not be written into this one.
    if (const auto& device = discovery_.deviceDescriptor(); device.has_value()) {
        const dfu::ResultCode fits = dfu::checkFileForDevice(*file, device->vendorId(), device->productId());
        if (!dfu::succeeded(fits)) {
            refuseFile(fits);
            return;
        }
    }
    const dfu::Image* matched = nullptr;
    // The target number serves twice: it is the alternate setting looked for in the file and the
    // row in the mapping. If several images carry the same number, the first one is used.
    for (const dfu::Image& image : file->images) {
        if (image.alternate == target) {
            matched = &image;
            break;
        }
    }
    const auto& mapping = discovery_.mapping();
    if (matched == nullptr || target < 0 || static_cast<size_t>(target) >= mapping.size()) return;
    const dfu::MappingEntry& entry = mapping[static_cast<size_t>(target)];
    // Erasing for an image without data would end in a "successful" upgrade that wrote nothing.
    if (matched->size() == 0) {
        refuseFile(dfu::ResultCode::fileNoData);
        return;
    }

    dfu::DfuOperationContext context = freshContext(dfu::OperationCode::erase);
    // Two copies are needed because the filter adapts the image it is given, once for erasing and
    // once for writing. The download copy is filtered first, so an image that cannot be written is
    // refused before anything is erased.
    auto eraseImage = std::make_shared<dfu::Image>(*matched);
    downloadImage_ = std::make_shared<dfu::Image>(*matched);
    // An image that does not fit the target would be written wrongly: refuse it here.
    dfu::ResultCode fitted = dfu::filterImageForOperation(*downloadImage_, entry, dfu::OperationCode::upgrade, false);
    if (dfu::succeeded(fitted))
        fitted = dfu::filterImageForOperation(*eraseImage, entry, dfu::OperationCode::erase, false);
    if (!dfu::succeeded(fitted)) {
        downloadImage_.reset();
        refuseFile(fitted);
        return;
    }
    // Only the erase copy goes along now; the other waits in downloadImage_ until continueWith()
    // picks it up.
    context.image = eraseImage;
    // Shows the size to be downloaded, which comes from the download copy and not from the one
    // used for erasing.
    view_.setByteCounter(initialByteCounterText(downloadImage_->size()));
    startTime_ = host_.nowSeconds();
    launched(operations_.launch(context), context);
}

// The return also works on an image, built here from the mapping of the first selected row and not
// from the file. Without a selected device, a selected row or its mapping, no return is started.
void UpgradeEngine::launchReturn() {
    const int row = discovery_.targets().firstSelected();
    const auto& mapping = discovery_.mapping();
    if (discovery_.currentIndex() < 0 || row < 0 || static_cast<size_t>(row) >= mapping.size()) return;
    dfu::DfuOperationContext context = freshContext(dfu::OperationCode::returnToApplication);
    auto image = std::make_shared<dfu::Image>(dfu::createImageFromMapping(mapping[static_cast<size_t>(row)]));
    image->name = mapping[static_cast<size_t>(row)].name;
    dfu::filterImageForOperation(*image, mapping[static_cast<size_t>(row)], dfu::OperationCode::returnToApplication,
                                 false);
    context.image = image;
    startTime_ = host_.nowSeconds();
    launched(operations_.launch(context), context);
}

// Common end of both launch functions. A refused launch is reported with the code of the handle,
// put into a copy of the context. A refused return is told to the host as a return that failed,
// since the writing itself was already done; a refused erase counts as a failed attempt.
void UpgradeEngine::launched(const dfu::Result<dfu::OperationHandle>& handle, const dfu::DfuOperationContext& context) {
    if (!handle.ok()) {
        dfu::DfuOperationContext refused = context;
        refused.error = handle.code();
        report(refused);
        if (context.operation == dfu::OperationCode::returnToApplication) {
            host_.returnFinished(false);
        } else {
            host_.attemptFailed(true);
        }
        return;
    }
    // From here on timerStep() polls the operation and deviceUnplugged() and stop() act on it; all
    // three do nothing to an operation while the handle is 0.
    handle_ = *handle;
    attempted_ = true;
    progress_.setPosition(0);
    progress_.setText("");
    view_.setProgress(progress_);
    view_.setSelectionControlsEnabled(false);
}

void UpgradeEngine::timerStep() {
    if (handle_ == 0) return;
    dfu::DfuOperationContext context;
    // status() fills the context, and its error alone decides which way the step goes.
    operations_.status(handle_, context);
    if (context.error == dfu::ResultCode::success) {
        onProgress(context);
    } else {
        onError(std::move(context));
    }
}

void UpgradeEngine::onProgress(const dfu::DfuOperationContext& context) {
    // Kept because targetWritten() and returnCompleted() show it as the status line after the
    // operation is gone.
    lastPhase_ = phaseText(context.operation, context.percent);
    view_.setPhase(lastPhase_);
    if (context.operation == dfu::OperationCode::upgrade && context.image) {
        view_.setByteCounter(byteCounterText(context.image->size(), context.percent));
    }
    // verify_ makes the download stop at three quarters of the bar, leaving the rest to the
    // read-back.
    progress_.setPosition(progressPosition(context.operation, context.percent, progress_.position(), verify_));
    view_.setProgress(progress_);
    // Reaching 100 percent is what marks an operation as complete. The handlers below stop it and
    // change handle_, so the next timer step does not handle the same completion twice.
    if (context.percent != 100) return;
    switch (context.operation) {
        case dfu::OperationCode::erase:
            eraseCompleted(context);
            break;
        case dfu::OperationCode::upgrade:
            upgradeCompleted();
            break;
        case dfu::OperationCode::upload:
            targetWritten();
            break;
        case dfu::OperationCode::returnToApplication:
            returnCompleted();
            break;
        default:
            break;
    }
}

void UpgradeEngine::eraseCompleted(dfu::DfuOperationContext context) {
    continueWith(std::move(context), dfu::OperationCode::upgrade);
}

// The next step of the attempt on the same image; a step that cannot start fails the attempt.
void UpgradeEngine::continueWith(dfu::DfuOperationContext context, dfu::OperationCode next) {
    // Must run before the fields below are set: stop() hands back the context of the finished
    // operation. launchVerify() passes an empty one, so the device path for the read-back comes
    // from here.
    operations_.stop(handle_, &context);
    handle_ = 0;
    // After an erase the context still refers to the erase copy, so the image to be written, or
    // compared when verifying, is put in its place.
    context.image = downloadImage_;
    context.operation = next;
    const dfu::Result<dfu::OperationHandle> handle = operations_.launch(context);
    if (handle.ok()) {
        handle_ = *handle;
        return;
    }
    context.error = handle.code();
    downloadImage_.reset();
    // The report includes the target number, so target_ may only be reset after it.
    report(context);
    view_.setSelectionControlsEnabled(true);
    target_ = -1;
    host_.attemptFailed(true);
    host_.refreshWanted();
}

void UpgradeEngine::upgradeCompleted() {
    if (verify_) {
        launchVerify();
        return;
    }
    targetWritten();
}

// The image just written is read back before anything counts as done.
void UpgradeEngine::launchVerify() { continueWith({}, dfu::OperationCode::upload); }

// Reached from the download, or from the read-back if verifying is on. Either the next selected
// target follows, with its own erase and download, or the return to the application.
void UpgradeEngine::targetWritten() {
    dfu::DfuOperationContext context;
    operations_.stop(handle_, &context);
    handle_ = 0;
    progress_.setPosition(100);
    view_.setProgress(progress_);
    // Set before the return is launched, so a return that fails later does not turn the written
    // firmware into a failure.
    upgradeSucceeded_ = true;
    view_.setCloseEnabled(true);
    view_.setTitle(succeededTitle);
    downloadImage_.reset();
    const int next = discovery_.targets().nextSelectedAfter(target_);
    if (next >= 0) {
        // Must be updated before launching, as error reports name target_ and the next search
        // continues after it.
        target_ = next;
        launchUpgrade(next);
        return;
    }
    launchReturn();
    // launched() has just disabled these controls for the return; they are enabled again while it
    // runs.
    view_.setSelectionControlsEnabled(true);
    view_.setStatusLine(lastPhase_);
}

void UpgradeEngine::returnCompleted() {
    dfu::DfuOperationContext context;
    operations_.stop(handle_, &context);
    handle_ = 0;
    progress_.setPosition(100);
    view_.setProgress(progress_);
    // The path that stop() handed back becomes the current one before a refresh is requested, so
    // that the refresh looks for this device and not for the former path.
    discovery_.adoptPath(context.path);
    view_.setSelectionControlsEnabled(true);
    view_.setStatusLine(lastPhase_);
    host_.refreshWanted();
    host_.returnFinished(true);
}

// Ends the operation first and then sorts the error: an unplugged device, a boot loader that
// refuses the read-back, another unsupported request, or anything else, which gets the full
// report. The first two return early because they show their own text on the bar.
void UpgradeEngine::onError(dfu::DfuOperationContext context) {
    operations_.stop(handle_, &context);
    handle_ = 0;
    if (context.operation == dfu::OperationCode::upgrade || context.operation == dfu::OperationCode::upload) {
        downloadImage_.reset();
    }
    // A device that vanished under the operation is an unplug, however it was noticed.
    if (context.error == dfu::ResultCode::deviceGone && partOfAnAttempt(context.operation)) {
        lastError_ = context.error;
        downloadImage_.reset();
        showErrorOnBar(unpluggedText);
        view_.setSelectionControlsEnabled(true);
        view_.setStatusLine("");
        host_.attemptFailed(true);
        host_.refreshWanted();
        return;
    }
    // Kept apart from the general case below because the image has already been written at this
    // point, and the user needs to know how to go on.
    if (context.error == dfu::ResultCode::unsupported && context.operation == dfu::OperationCode::upload) {
        verifyUnsupported();
        return;
    }
    // The short text replaces the full report here, but lastError_ still has to be set, which
    // report() would otherwise do.
    if (context.error == dfu::ResultCode::unsupported) {
        lastError_ = context.error;
        host_.tell(unsupportedText);
    } else {
        report(context);
    }
    view_.setSelectionControlsEnabled(true);
    // Comes after report(), which prints the number of the target that failed.
    target_ = -1;
    // A failed return must not count as a failed attempt: the targets are written by then.
    if (context.operation == dfu::OperationCode::returnToApplication) {
        host_.returnFinished(false);
    } else {
        host_.attemptFailed(true);
    }
    host_.refreshWanted();
}

// Retrying cannot make a boot loader read back, so no new attempt starts by itself; the
// board keeps the unchecked image and stays in its boot loader rather than run it.
void UpgradeEngine::verifyUnsupported() {
    lastError_ = dfu::ResultCode::unsupported;
    showErrorOnBar(unsupportedText);
    host_.tell(std::string(unsupportedText) + "\n" + cannotVerifyText);
    view_.setSelectionControlsEnabled(true);
    view_.setCloseEnabled(true);
    target_ = -1;
    host_.attemptFailed(false);
}

void UpgradeEngine::deviceUnplugged() {
    if (handle_ == 0) return;
    dfu::DfuOperationContext context;
    operations_.status(handle_, context);
    // Returning and detaching make the device leave the bus by themselves, so its disappearance is
    // expected and the operation carries on.
    if (context.operation == dfu::OperationCode::returnToApplication ||
        context.operation == dfu::OperationCode::detach) {
        return;
    }
    // The final context is not needed, as the error is already known to be the unplugged device.
    operations_.stop(handle_, nullptr);
    handle_ = 0;
    lastError_ = dfu::ResultCode::deviceGone;
    downloadImage_.reset();
    showErrorOnBar(unpluggedText);
    view_.setSelectionControlsEnabled(true);
    view_.setStatusLine("");
    host_.attemptFailed(true);
    host_.refreshWanted();
}

// Ends whatever is running without a report or a message to the host. Calling it with nothing
// running only drops the prepared image.
void UpgradeEngine::stop() {
    if (handle_ != 0) {
        dfu::DfuOperationContext context;
        operations_.stop(handle_, &context);
        handle_ = 0;
    }
    downloadImage_.reset();
}

void UpgradeEngine::showErrorOnBar(const std::string& text) {
    progress_.setColours(ProgressColours::error());
    progress_.setText(text);
    progress_.setShowText(true);
    view_.setProgress(progress_);
}

// Stores the error before the host is told, so it can already be asked for while the message is
// handled. The bar gets the short line and the host the complete text.
void UpgradeEngine::report(const dfu::DfuOperationContext& context) {
    lastError_ = context.error;
    const ErrorReport built = buildErrorReport(context, target_);
    showErrorOnBar(built.progressText);
    host_.tell(built.message);
}

void UpgradeEngine::reportCode(dfu::ResultCode code) {
    // No operation ran, so apart from the code the report shows the default values of an empty
    // context.
    dfu::DfuOperationContext context;
    context.error = code;
    report(context);
}

// The same file would be refused again, so the host is told false, as in verifyUnsupported(), and
// not true as after a failed launch.
void UpgradeEngine::refuseFile(dfu::ResultCode code) {
    reportCode(code);
    host_.attemptFailed(false);
}

}  // namespace vardex
