/*
 * Turns the state that an unfinished write left behind into one message for standard error.
 * explainUnfinishedWrite first handles an image that is in although its device did not return,
 * then goes by the reason for giving up: failed attempts lead to afterFailures, an idle or
 * access-denied end to afterWaiting. That one passes on to unusableDevice when a device was listed
 * but no attempt was made. The checks are ordered, because a later text may say that nothing was
 * written, which would be false in a case caught earlier.
 */
#include "DfuWriteExplanation.h"

#include <algorithm>
#include <cstdio>

namespace vardex::ctl {
namespace {

constexpr const char* nothingWritten = "; nothing was written";

// Four lower-case digits without a prefix, as USB ids are usually shown: 1155 gives "0483".
std::string hexWord(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04x", value);
    return text;
}

std::string seconds(const UpgradeWindow& window) { return std::to_string(window.idleLimit()) + " s"; }

std::string wrongDevice(const FinishedWrite& run) {
    const auto& device = run.window.discovery().deviceDescriptor();
    std::string text = run.filePath + " is made for the USB device " + hexWord(run.file.vendorId) + ":" +
                       hexWord(run.file.productId) + " (so says its DFU suffix), not for the DFU device attached";
    // The device's own ids are added only when its descriptor is available; the sentence is
    // complete without them.
    if (device) text += " (" + hexWord(device->vendorId()) + ":" + hexWord(device->productId()) + ")";
    return text + nothingWritten;
}

std::string afterFailures(const FinishedWrite& run) {
    const std::optional<dfu::ResultCode> error = run.window.engine().lastError();
    // Tested before the reason for giving up, so a mismatch is explained with the ids of both
    // sides instead of a bare result code.
    if (error == dfu::ResultCode::fileWrongDevice) return wrongDevice(run);
    // Empty when no error was recorded, so the sentences below still end properly.
    const std::string cause = error ? ": " + describeCode(*error) : std::string();
    // The image is in, but a boot loader that cannot read back leaves it unchecked.
    if (error == dfu::ResultCode::unsupported && run.window.engine().verifies() && run.window.engine().attempted()) {
        // All three conditions are needed: without a requested check or an actual attempt, the
        // same code says nothing about reading back.
        return "the image was written but could not be verified: the device's boot loader refuses to read it back "
               "(DFU upload, " +
               codeNumber(*error) +
               "), so it was left in its boot loader. Run without "
               "--verify to write it without the check";
    }
    if (run.window.giveUpReason() == UpgradeWindow::GiveUpReason::cannotRetry) {
        return "the upgrade could not start" + cause + nothingWritten;
    }
    return "the upgrade did not complete after " + std::to_string(SilentRunLimits::retries) + " retries" + cause;
}

// A target is matched by its number: the index of its row in the target list is compared with the
// alternate setting stored in the image.
bool fileHasImageFor(const dfu::DfuseFile& file, int target) {
    return std::any_of(file.images.begin(), file.images.end(),
                       [&](const dfu::Image& image) { return image.alternate == target; });
}

// Explains a device that was present but never written. A problem found while selecting it comes
// first; only without one is the file compared with the device's targets.
std::string unusableDevice(const FinishedWrite& run) {
    const DeviceDiscovery& discovery = run.window.discovery();
    const std::string device = "the DFU device '" + discovery.currentPath() + "'";
    switch (discovery.selectionProblem()) {
        case SelectionProblem::cannotOpen:
            return device + " could not be opened" + nothingWritten;
        case SelectionProblem::unsupportedVersion:
            return device + " speaks a DFU version other than 1.1a (0x011A to 0x011F)" + nothingWritten;
        case SelectionProblem::applicationMode:
            return "the device '" + discovery.currentPath() +
                   "' runs its application, not its boot loader; put it into DFU mode and run again" + nothingWritten;
        case SelectionProblem::noMapping:
            return "the memory map of " + device + " cannot be read" + nothingWritten;
        // The selection itself gives no cause, so the search goes on with the targets below.
        case SelectionProblem::none:
        case SelectionProblem::nothingSelected:
            break;
    }
    const int target = discovery.targets().firstSelected();
    // A negative target means none is selected; testing it first also keeps it from being cast
    // into a huge row index.
    if (target >= 0 && !fileHasImageFor(run.file, target)) {
        const TargetRow& row = discovery.targets().rows()[static_cast<size_t>(target)];
        return run.filePath + " has no image for target " + row.targetId + " (" + row.name + ") of " + device +
               nothingWritten;
    }
    return "the upgrade did not complete";
}

std::string afterWaiting(const FinishedWrite& run) {
    const DeviceDiscovery& discovery = run.window.discovery();
    // Once an attempt was made, part of the image may be in the device, so this case is settled
    // before any text that says nothing was written.
    if (run.window.engine().attempted()) {
        if (discovery.devices().empty()) {
            return "the DFU device left the bus during the upgrade and did not come back in " + seconds(run.window) +
                   "; the upgrade did not complete";
        }
        const std::optional<dfu::ResultCode> error = run.window.engine().lastError();
        return "the upgrade did not complete" + (error ? ": " + describeCode(*error) : std::string());
    }
    // A denied port skips this text, because a device may well have appeared that this user may
    // not open. The port is tested before the path, so it is the one named when both were
    // required.
    if (!discovery.requiredPort().empty() && discovery.currentIndex() < 0 &&
        discovery.presence().deniedPorts().empty()) {
        return "no DFU device appeared on USB port " + discovery.requiredPort() + " in " + seconds(run.window) +
               nothingWritten + ". vardexctl dfu-list shows the DFU devices attached and their ports";
    }
    // Tests the selection and not the device list, since other devices may be attached while the
    // required one is missing.
    if (!discovery.requiredPath().empty() && discovery.currentIndex() < 0) {
        return "no DFU device with the interface path '" + discovery.requiredPath() + "' appeared in " +
               seconds(run.window) + nothingWritten +
               ". vardexctl dfu-list shows the paths of the DFU devices attached";
    }
    if (discovery.devices().empty()) {
        if (!discovery.presence().deniedPorts().empty()) {
            return "no DFU device that this user may open appeared in " + seconds(run.window) + " (see above)" +
                   nothingWritten;
        }
        return "no DFU device appeared in " + seconds(run.window) + nothingWritten +
               ". Put the manikin into its boot loader (vardexctl dfu-list shows the DFU devices attached) and run "
               "again";
    }
    return unusableDevice(run);
}

}  // namespace

// Eight digits with leading zeros, so a value of 5 reads "0x00000005"; ten characters and the
// terminator fit the buffer.
std::string codeNumber(dfu::ResultCode code) {
    char value[16];
    std::snprintf(value, sizeof(value), "0x%08X", dfu::codeValue(code));
    return value;
}

std::string describeCode(dfu::ResultCode code) {
    return std::string(dfu::resultCodeMeaning(code)) + " (" + codeNumber(code) + ")";
}

std::string explainUnfinishedWrite(const FinishedWrite& run) {
    // Comes before the reason for giving up: the image is in, so a text about an incomplete
    // upgrade would mislead.
    if (run.window.upgradeSucceeded() && !run.window.returnedToApplication()) {
        const std::optional<dfu::ResultCode> error = run.window.engine().lastError();
        return "the image was written, but the device did not return to its application" +
               (error ? ": " + describeCode(*error) : std::string()) + "; unplug the manikin and plug it in again";
    }
    switch (run.window.giveUpReason()) {
        case UpgradeWindow::GiveUpReason::cannotRetry:
        case UpgradeWindow::GiveUpReason::retriesUsedUp:
            return afterFailures(run);
        case UpgradeWindow::GiveUpReason::idle:
        case UpgradeWindow::GiveUpReason::accessDenied:
            return afterWaiting(run);
        // These two have no cause to add and share the general sentence below.
        case UpgradeWindow::GiveUpReason::switchRefused:
        case UpgradeWindow::GiveUpReason::none:
            break;
    }
    return "the upgrade did not complete";
}

}  // namespace vardex::ctl
