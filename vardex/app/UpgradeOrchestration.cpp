/*
 * Takes a run from the first look at the ports to one result code. Detection decides between the
 * rescue of a manikin in its boot loader and the normal branch, which lists the manikins and then
 * upgrades, reboots or just reports, as the options say. An upgrade checks model and firmware file
 * first, then updates CAN modules, then switches and writes the main board, so an early failure
 * leaves the main board alone. List, canWritePending_ and report entries share one index, so the
 * listing must come before any upgrade step. Stop requests are polled between steps, and run()
 * settles the outcome at the end.
 */
#include "UpgradeOrchestration.h"

#include <algorithm>
#include <iostream>

#include "CanUpdateDecision.h"
#include "RescueCause.h"
#include "ReturnedVersionCheck.h"
#include "vardex/app/ProgressText.h"

namespace vardex {
namespace {

constexpr const char* kNoManikinFound = "No manikin found.  Connect by cable and try again.";
constexpr const char* kInProgrammingMode =
    "One or more manikins were detected to be in programming mode. Please try to disconnect and connect the USB "
    "cable before you press OK.";
constexpr const char* kOnlyOneInUpdateMode =
    "Only one manikin can be physically connected to the computer while it is in update mode. Please make sure you "
    "only have one manikin connected.";
constexpr const char* kNotCompatible = "Manikin not compatible with this software.";
constexpr const char* kCanUpdateFailed = "Failed to update CAN modules. Please check cable connection and try again.";

// "the manikin SN on /dev/ttyACM0"; a control character in the serial number shows as '?'.
std::string describe(const ManikinInfo& manikin) {
    std::string serial;
    // The cast matters where char is signed: the byte 0xC3 would be -61 there, less than 0x20, and
    // every non-ASCII character would turn into question marks.
    for (const char c : manikin.serialNumber) serial += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return "the manikin " + (serial.empty() ? std::string() : serial + " ") + "on " + manikin.portPath;
}

std::string firmwareForChoice(FirmwareChoice choice, const UpdateSettings& settings) {
    switch (choice) {
        case FirmwareChoice::BabyLegacy:
            return settings.babyLegacyFile;
        case FirmwareChoice::AdultLegacy:
            return settings.adultLegacyFile;
        case FirmwareChoice::CurrentGeneration:
            return settings.currentGenFile;
        case FirmwareChoice::None:
            break;
    }
    // Reached for None: the empty path means that no firmware file is chosen. The switch has no
    // default label, so a compiler that checks switches can point out a newly added choice.
    return {};
}

}  // namespace

void noteOnStandardError(const std::string& line) { std::cerr << line << "\n" << std::flush; }

std::string describeManikin(const ManikinInfo& manikin) { return describe(manikin); }

std::vector<InterruptedUpgrade> UpgradeOrchestration::interruptedUpgrades() const {
    std::vector<InterruptedUpgrade> all;
    if (interruptedUpgrade_) all.push_back(*interruptedUpgrade_);
    all.insert(all.end(), alsoInterrupted_.begin(), alsoInterrupted_.end());
    return all;
}

UpgradeOrchestration::UpgradeOrchestration(RunOptions options, UpdateSettings settings, RunServices services)
    : options_(options), settings_(std::move(settings)), services_(std::move(services)) {}

// With 3 ports, 1 manikin identified and 1 in DFU mode the answer is 1; with 1, 1 and 1 the
// difference is -1 and is cut to 0. The sum is done in signed numbers because size() is unsigned
// and would wrap around instead.
std::uint32_t UpgradeOrchestration::occupiedPorts() const {
    const long long identified = static_cast<long long>(services_.manikins.manikins().size());
    // DFU-mode manikins have no port, so the difference can go below zero: none occupied.
    return static_cast<std::uint32_t>(std::max(0LL, static_cast<long long>(ports_) - identified - dfuCount_));
}

// The port count and the manikin list are refreshed together because occupiedPorts() and
// normalBranch() compare one with the other; a count from an older scan would report ports as held
// that are not.
void UpgradeOrchestration::scan() {
    ports_ = services_.manikins.discoverPorts();
    services_.manikins.identifyManikins();
}

void UpgradeOrchestration::scanWithDfuCount() {
    scan();
    dfuCount_ = services_.countDfuManikins();
}

void UpgradeOrchestration::run() {
    detect();
    // This is the count detect() took last, after its message was answered. If the person has
    // freed the manikin by then, the run goes on along the normal branch.
    if (dfuCount_ != 0) {
        dfuBranch();
    } else {
        normalBranch();
    }
    if (stopped()) endInterrupted();
}

// A run cut short by a signal never ends as if it had done its job.
void UpgradeOrchestration::endInterrupted() {
    // Still set here means that upgradeManikin() did not finish this manikin, so the run counts as
    // failed whatever result_ says.
    if (upgradeInProgress_) {
        interruptedUpgrade_ = upgradeInProgress_;
        result_ = ResultCode::UpgradeFailed;
    } else if (result_ != ResultCode::UpgradeFailed && !everyStepDone_) {
        result_ = ResultCode::UpgradeCancelled;
    }
}

void UpgradeOrchestration::detect() {
    scanWithDfuCount();
    // Silent, info and occupied-check runs may have nobody at the screen, so they take the first
    // scan as it is instead of waiting for an answer.
    const bool mayAsk = !options_.silent && !options_.info && !options_.checkManikinsOccupied;
    MessageAnswer lastAnswer = MessageAnswer::Retry;
    // The loop ends as soon as a scan finds a manikin, either identified or in DFU mode, or when
    // the answer is anything but Retry.
    while (dfuCount_ == 0 && services_.manikins.manikins().empty() && lastAnswer == MessageAnswer::Retry) {
        if (!mayAsk) break;
        lastAnswer = services_.person.showMessage(kNoManikinFound, MessageButtons::RetryCancel, MessageIcon::Warning);
        scanWithDfuCount();
    }
    if (dfuCount_ > 0) {
        if (!options_.silent) {
            services_.person.showMessage(kInProgrammingMode, MessageButtons::Ok, MessageIcon::Warning);
        }
        // This stands until a later step replaces it: a finished rescue or the listing does, while
        // an empty list in normalBranch() leaves it.
        result_ = ResultCode::UpgradeFailed;
    }
    // Counted again because the person may have reconnected the manikin while the message was
    // open, and run() picks its branch by this number.
    dfuCount_ = services_.countDfuManikins();
    services_.createLogFile();
    services_.report.addManikinsArray();
}

void UpgradeOrchestration::dfuBranch() {
    // The type of a manikin in its boot loader is asked of a person here, which a silent run
    // cannot do, so it ends with a code that calls for a supervised one.
    if (options_.silent) {
        result_ = ResultCode::SupervisedUpgradeNeeded;
        return;
    }
    dfuCount_ = services_.countDfuManikins();
    while (dfuCount_ > 1) {
        const MessageAnswer answer =
            services_.person.showMessage(kOnlyOneInUpdateMode, MessageButtons::RetryCancel, MessageIcon::Warning);
        if (answer != MessageAnswer::Retry) break;
        dfuCount_ = services_.countDfuManikins();
    }
    const std::optional<FirmwareChoice> choice = services_.person.chooseManikinType();
    if (!choice) {
        // Just the cause is set; result_ stays as detect() left it.
        failureCause_ =
            "the manikin in its boot loader (DFU mode) was not upgraded: the choice of its type was cancelled";
        return;
    }
    // No usbPort or serialPort is filled in, unlike in upgradeMainBoard(): this manikin was found
    // already in its boot loader, not on a known serial port.
    UpgradeWindowRequest request;
    request.firmwarePath = firmwareForChoice(*choice, settings_);
    request.verify = options_.verify;
    // fail() runs only when the window returns false, so a successful rescue leaves failureCause_
    // untouched.
    result_ = services_.person.runUpgradeWindow(request)
                  ? ResultCode::UpgradeSuccess
                  : fail(rescueFailureCause(*choice, request.firmwarePath, settingsFileName(options_),
                                            services_.settingsProblem));
    everyStepDone_ = true;
}

void UpgradeOrchestration::normalBranch() {
    // What detection found is dropped before the new scan, so a manikin unplugged since then is
    // not carried over into the listing.
    services_.manikins.manikins().clear();
    scan();
    const std::vector<ManikinInfo>& list = services_.manikins.manikins();
    if (list.empty()) {
        // Ports without a single answer count as occupied, but only while result_ has its initial
        // value: a failure set by detect() is kept.
        if (ports_ != 0 && result_ == ResultCode::NoManikinsConnected) result_ = ResultCode::ManikinsOccupied;
        return;
    }
    // The listing must precede both upgrade passes: it fills canWritePending_ for upgradeNeeded()
    // and opens the report entries that recordUpgradeStep() completes.
    if (!options_.checkManikinsOccupied) listManikins();
    if (options_.checkManikinsOccupied) {
        // With 3 ports and 2 manikins that answered, one port is held and the result is
        // ManikinsOccupied; with 2 and 2 it is ManikinsFree.
        const bool someHeld = ports_ != 0 && static_cast<int>(list.size()) < ports_;
        result_ = someHeld ? ResultCode::ManikinsOccupied : ResultCode::ManikinsFree;
    } else if (options_.info) {
        result_ = ResultCode::InfoRequest;
    } else if (options_.silent) {
        silentPass();
    } else {
        interactiveUpgrade();
    }
    if (!options_.checkManikinsOccupied) noteSkippedPorts();
}

void UpgradeOrchestration::noteSkippedPorts() {
    const std::vector<ManikinInfo>& list = services_.manikins.manikins();
    for (const std::string& port : services_.manikins.candidatePortPaths()) {
        // A port counts as answered when a listed manikin carries exactly the same path. The
        // others get a note each, and the result code is not changed by them.
        const bool answered =
            std::any_of(list.begin(), list.end(), [&](const ManikinInfo& manikin) { return manikin.portPath == port; });
        if (answered) continue;
        services_.note("vardex: the manikin port " + port +
                       " is held by another program or did not answer, so it was skipped; close the program that "
                       "uses it (or unplug the manikin and plug it in again) and run vardex again");
    }
}

void UpgradeOrchestration::listManikins() {
    // The outcome that stands if no later step sets another, for example when the person closes
    // the selection without choosing.
    result_ = ResultCode::UpgradeCancelled;
    std::vector<ManikinInfo>& list = services_.manikins.manikins();
    canWritePending_.assign(list.size(), false);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ManikinInfo manikin = list[i];
        const std::size_t index =
            services_.report.addManikin(manikin, expectedVersionFor(manikin.variantId, settings_));
        if (options_.info) result_ = ResultCode::InfoRequest;
        // After a stop request the remaining manikins are still listed, but without starting
        // nodeflash for them. The output is taken right after the query, before the next manikin's
        // run can produce its own.
        if (!stopped() && queryCanModules(manikin)) {
            for (const std::string& line : services_.launcher.takeOutput().value_or(std::vector<std::string>{})) {
                services_.report.addCanModuleInfo(index, line);
                // Two separate flags: canUpdateNeeded goes into the listing for any line with
                // "Expect=", while canWritePending_ says whether nodeflash would really write, and
                // that one decides in upgradeNeeded().
                if (line.find("Expect=") != std::string::npos) list[i].canUpdateNeeded = true;
                if (canLineNeedsWrite(line, options_.force)) canWritePending_[i] = true;
            }
        }
        services_.report.finishManikinListing(index, list[i].canUpdateNeeded, toInt(result_));
    }
}

// A CAN line marked "Expect=" that nodeflash would not write (its node runs a newer
// version) does not count: the main board would be written again on every run.
bool UpgradeOrchestration::upgradeNeeded(std::size_t index, const ManikinInfo& manikin) const {
    // Forced runs skip all comparisons. A variant without a known family also counts as needing
    // the upgrade, so silentPass() has to turn such manikins away with incompatibility() before it
    // asks here.
    if (options_.force) return true;
    const std::optional<ModelFamily> family = familyOfVariant(manikin.variantId);
    if (!family) return true;
    // Compared for equality, not for order: a manikin with a newer version than the settings name
    // counts as different and is written too.
    const bool sameVersion = manikin.firmwareVersion == expectedVersionOf(*family, settings_);
    const bool canWrite = index < canWritePending_.size() && canWritePending_[index];
    // A current-generation manikin at the expected version is still upgraded when one of its CAN
    // modules awaits a write; for the legacy families the version alone decides.
    if (*family == ModelFamily::CurrentGeneration) return !sameVersion || canWrite;
    return !sameVersion;
}

// Why a manikin must not be upgraded at all; with `byVariant`, a variant without an expected
// version counts too, so that a silent pass never writes an image nothing was compared with.
std::optional<std::string> UpgradeOrchestration::incompatibility(const ManikinInfo& manikin, bool byVariant) const {
    // The model name picks the firmware file, the variant picks the expected version, so each is
    // looked up on its own and a manikin can pass one test and fail the other.
    if (!familyOfModel(manikin.modelName)) {
        return describe(manikin) + " is not compatible with this software: its model \"" + manikin.modelName +
               "\" is none of the families it upgrades";
    }
    if (byVariant && !familyOfVariant(manikin.variantId)) {
        return describe(manikin) + " is not compatible with this software: its variant " +
               std::to_string(manikin.variantId) +
               " is unknown, so no version is expected of it and no image is "
               "written into it";
    }
    return std::nullopt;
}

// Stores the cause and hands back the code without setting result_; the caller has to assign or
// return it.
ResultCode UpgradeOrchestration::fail(const std::string& cause) {
    failureCause_ = cause;
    return ResultCode::UpgradeFailed;
}

void UpgradeOrchestration::silentPass() {
    // Falls back to one manikin at a time when a reboot is asked for or when no parallel upgrade
    // service was supplied.
    if (options_.parallel && !options_.reboot && services_.parallel.upgradeAlongside) {
        parallelPass();
        return;
    }
    const std::vector<ManikinInfo>& list = services_.manikins.manikins();
    for (std::size_t i = 0; i < list.size() && !stopped(); ++i) {
        const ManikinInfo manikin = list[i];
        // The order of the tests counts: a reboot needs neither a known model nor a version, and
        // the compatibility test has to come before upgradeNeeded(), which answers yes for an
        // unknown variant.
        if (options_.reboot) {
            services_.manikins.rebootManikin(manikin);
            result_ = ResultCode::RebootRequest;
        } else if (const std::optional<std::string> reason = incompatibility(manikin, true)) {
            services_.note("vardex: " + *reason + "; it was not touched");
            result_ = fail(*reason);
        } else if (!upgradeNeeded(i, manikin)) {
            result_ = ResultCode::UpgradeNotNeeded;
        } else {
            result_ = upgradeManikin(manikin, true);
        }
        recordUpgradeStep(i);
        // True only once the last manikin is through. A stop after the second of three leaves it
        // false, and endInterrupted() then turns a result such as UpgradeSuccess into
        // UpgradeCancelled.
        everyStepDone_ = i + 1 == list.size();
        // The first failure ends the pass, an incompatible manikin included; those after it keep
        // the result they were listed with.
        if (result_ == ResultCode::UpgradeFailed) break;
    }
}

void UpgradeOrchestration::interactiveUpgrade() {
    if (stopped()) return;
    const ManikinSelection selection = ManikinSelection::over(services_.manikins, settings_.adultLegacyVersion,
                                                              settings_.babyLegacyVersion, settings_.currentGenVersion);
    const std::optional<int> chosen = services_.person.selectManikin(selection);
    const std::vector<ManikinInfo>& list = services_.manikins.manikins();
    // The index is checked against the list as it is after the dialog. Leaving here keeps the
    // UpgradeCancelled that listManikins() set.
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= list.size() || stopped()) return;
    const auto index = static_cast<std::size_t>(*chosen);
    const ManikinInfo manikin = list[index];
    // upgradeNeeded() is not asked: a manikin picked by a person is upgraded even when it already
    // has the expected version.
    result_ = upgradeManikin(manikin, false);
    recordUpgradeStep(index);
    everyStepDone_ = true;
}

void UpgradeOrchestration::recordUpgradeStep(std::size_t index) {
    recordUpgradeStep(index, services_.launcher.takeOutput(), result_);
}

// Takes lines and result as arguments instead of reading the launcher and result_, so a caller can
// record a step whose output it collected earlier. Without any output the result is still written.
void UpgradeOrchestration::recordUpgradeStep(std::size_t index, const std::optional<std::vector<std::string>>& canLines,
                                             ResultCode result) {
    if (canLines) {
        for (const std::string& line : *canLines) services_.report.addCanModuleOperation(index, stripProgress(line));
    }
    services_.report.setManikinResult(index, toInt(result));
}

ResultCode UpgradeOrchestration::upgradeManikin(const ManikinInfo& manikin, bool silent) {
    ResultCode result = ResultCode::UpgradeFailed;
    // When no step comes back, the upgrade ended early and result already holds the reason's code,
    // set through the reference.
    if (const std::optional<MainBoardStep> step = upgradeUpToMainBoard(manikin, silent, result)) {
        const MainBoardOutcome outcome = upgradeMainBoard(
            *step, [this](const UpgradeWindowRequest& request) { return services_.person.runUpgradeWindow(request); },
            services_.note);
        // Dereferencing is valid because upgradeUpToMainBoard() sets upgradeInProgress_ before it
        // returns a step. The flag tells the closing words whether the manikin may be sitting in
        // its boot loader.
        upgradeInProgress_->switchedToBootLoader = outcome.switchedToBootLoader;
        // An empty cause means the notes already explained the failure, so it does not overwrite
        // what is stored.
        if (!outcome.failureCause.empty()) failureCause_ = outcome.failureCause;
        if (!outcome.differentVersion.empty()) differentVersions_.push_back(outcome.differentVersion);
        result = outcome.result;
    }
    // A step that a signal cut short leaves the manikin in progress for the closing words.
    if (!stopped() || result == ResultCode::UpgradeSuccess) upgradeInProgress_.reset();
    return result;
}

std::optional<MainBoardStep> UpgradeOrchestration::upgradeUpToMainBoard(const ManikinInfo& manikin, bool silent,
                                                                        ResultCode& ended) {
    ended = ResultCode::UpgradeFailed;
    const std::optional<ModelFamily> family = familyOfModel(manikin.modelName);
    if (!family) {
        const std::string reason = incompatibility(manikin, false).value_or(describe(manikin) + " is not compatible");
        services_.note("vardex: " + reason + "; it was not touched");
        if (!silent) services_.person.showMessage(kNotCompatible, MessageButtons::Ok, MessageIcon::Warning);
        ended = fail(reason);
        return std::nullopt;
    }
    const std::string& firmware = firmwareFileFor(*family, settings_);
    // Checked before the CAN modules are touched: otherwise they could be updated for a main board
    // that then has no image to be written.
    if (const std::optional<std::string> problem = firmwareProblem(manikin, *family, firmware)) {
        if (!silent) services_.person.showMessage(*problem, MessageButtons::Ok, MessageIcon::Error);
        return std::nullopt;
    }
    // From here on a signal counts as cutting this manikin's upgrade short. Returns above this
    // line have changed nothing on the manikin and leave no such mark.
    upgradeInProgress_ = InterruptedUpgrade{manikin.portPath, false};
    if (*family == ModelFamily::CurrentGeneration && !updateCanModules(manikin, silent)) {
        ended = fail("the CAN-module update of " + describe(manikin) +
                     " failed, so its main board was not touched; what nodeflash printed is in that manikin's "
                     "\"CAN_Module_Operations\" in the report");
        return std::nullopt;
    }
    return MainBoardStep{manikin, firmware, silent};
}

// Reports through the returned outcome and the callbacks passed in, so parallel steps do not write
// to shared members. The outcome starts as UpgradeFailed, and each early return keeps that.
MainBoardOutcome UpgradeOrchestration::upgradeMainBoard(
    const MainBoardStep& step, const std::function<bool(const UpgradeWindowRequest&)>& runWindow,
    const std::function<void(const std::string&)>& note) const {
    const ManikinInfo& manikin = step.manikin;
    MainBoardOutcome outcome;
    // A boot loader that no driver serves would strand the manikin in it: it stays on its port.
    if (const std::optional<std::string> missing = services_.bootLoaderDriverProblem()) {
        tellWhyNotUpgraded(
            "the manikin on " + manikin.portPath + " was not switched into its boot loader: " + *missing + ".",
            step.silent, note);
        outcome.failureCause = "this PC has no driver for the boot loader of " + describe(manikin) +
                               ", which was left on its port (the line above says what to install)";
        return outcome;
    }
    // Its boot loader is taken on this port only; the serial port's entries leave with the switch.
    const std::optional<std::string> usbPort = services_.usbPortOf(manikin.portPath);
    if (!usbPort) {
        tellWhyNotUpgraded("the manikin on " + manikin.portPath +
                               " is no longer on a USB port, so its boot loader could not be told from another "
                               "manikin's; it was not switched. Check that it is still connected and run again.",
                           step.silent, note);
        return outcome;
    }
    // Last chance to stop with the manikin still on its serial port; after enterUpgradeMode() it
    // has to be written to come back in order.
    if (stopped()) return outcome;
    if (!services_.manikins.enterUpgradeMode(manikin)) {
        tellWhyNotUpgraded("the manikin on " + manikin.portPath +
                               " did not take the command to enter its boot loader (its port could not be opened); "
                               "nothing was written. Check the cable and that no other program holds the port, and "
                               "run again.",
                           step.silent, note);
        return outcome;
    }
    // Set before the window opens, so that a failed or interrupted write still says that the
    // manikin had left its normal mode.
    outcome.switchedToBootLoader = true;
    UpgradeWindowRequest request;
    request.firmwarePath = step.firmware;
    request.closeWhenDone = step.silent;
    request.silent = step.silent;
    request.verify = options_.verify;
    // Looked up before the switch, because the serial port that leads to it is gone once the boot
    // loader runs.
    request.usbPort = *usbPort;
    request.serialPort = manikin.portPath;
    if (!runWindow(request)) {
        outcome.failureCause = "the main board of " + describe(manikin) + " was not written completely";
        return outcome;
    }
    outcome.result = ResultCode::UpgradeSuccess;
    outcome.differentVersion = returnedVersionDifference(manikin, note);
    return outcome;
}

// Once an upgraded manikin is back on its port: the version it reports, when it is not the
// one the settings expect (a wrong image, a blank after the version), for the closing lines.
std::string UpgradeOrchestration::returnedVersionDifference(const ManikinInfo& manikin,
                                                            const std::function<void(const std::string&)>& note) const {
    if (!services_.versionOn) return {};
    const std::optional<ModelFamily> family = familyOfModel(manikin.modelName);
    if (!family) return {};
    const ReturnedVersion version =
        checkReturnedVersion({describe(manikin), manikin.portPath, *family}, settings_, settingsFileName(options_),
                             services_.versionOn, services_.interrupted);
    // An empty text means there is nothing to tell. Any other text is noted at once, but only a
    // version that really differs is returned for the closing lines.
    if (version.text.empty()) return {};
    note("vardex: " + version.text);
    return version.outcome == ReturnedVersion::Outcome::Different ? version.text : std::string();
}


// Sets the failure's cause when the family's firmware file is not named or cannot be used.
std::optional<std::string> UpgradeOrchestration::firmwareProblem(const ManikinInfo& manikin, ModelFamily family,
                                                                 const std::string& firmware) {
    const std::string settingsFile = settingsFileName(options_);
    if (firmware.empty()) {
        const std::string key = firmwareKeyOf(family);
        // A settings file that could not be read explains the empty name better than a missing
        // line would, so its problem takes precedence.
        const std::string why = services_.settingsProblem.empty()
                                    ? settingsFileLocation(settingsFile) + " has no " + key + "= line"
                                    : services_.settingsProblem;
        failureCause_ = "no firmware file is named for " + describe(manikin) + ": " + why;
        const std::string text = "No firmware file is named for " + describe(manikin) + ": " + why +
                                 "; the manikin was not touched. Put the lines " + key + "=<firmware file> and " + key +
                                 "VER=<its version> into " + settingsFile + " in the working folder.";
        services_.note("vardex: " + text);
        return text;
    }
    // No note is written in this case: the callback that runVardex() supplies has already printed
    // the problem.
    std::optional<std::string> problem = services_.firmwareFileProblem(firmware);
    if (problem) {
        failureCause_ = "the firmware file \"" + firmware + "\" named for " + describe(manikin) +
                        " cannot be used (the message above says why)";
    }
    return problem;
}

// The note goes out in every kind of run, the message box only where someone can answer it. It
// uses the caller's note so that parallel steps can direct their lines elsewhere.
void UpgradeOrchestration::tellWhyNotUpgraded(const std::string& text, bool silent,
                                              const std::function<void(const std::string&)>& note) const {
    note("vardex: " + text);
    if (!silent) services_.person.showMessage(text, MessageButtons::Ok, MessageIcon::Error);
}

// CAN modules go first; a failure keeps the main board untouched.
bool UpgradeOrchestration::updateCanModules(const ManikinInfo& manikin, bool silent) {
    if (services_.launcher.runNodeflash(manikin.portPath, options_.force, false)) return true;
    // A silent run gets one attempt, as nobody could check the cable between two.
    if (silent || stopped()) return false;
    for (;;) {
        const MessageAnswer answer =
            services_.person.showMessage(kCanUpdateFailed, MessageButtons::RetryCancel, MessageIcon::Warning);
        // The stop request is looked at again after the message, since a signal may have come
        // while it was open.
        if (answer != MessageAnswer::Retry || stopped()) return false;
        if (services_.launcher.runNodeflash(manikin.portPath, options_.force, false)) return true;
    }
}

bool UpgradeOrchestration::queryCanModules(const ManikinInfo& manikin) {
    if (!hasCanModules(manikin)) return false;
    // The last argument asks for a query instead of a write, and force is off. The return value is
    // ignored: true from this method just means that a query ran and its output can be taken.
    services_.launcher.runNodeflash(manikin.portPath, false, true);
    return true;
}

}  // namespace vardex
