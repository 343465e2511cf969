#pragma once
// The run from the first look at the USB ports to its outcome: detection with its retry
// loop, the rescue of a manikin stuck in its boot loader, the listing with CAN-module
// information, and the reduced runs, the silent pass and the interactive upgrade.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ModelFamily.h"
#include "vardex/app/CanModuleLauncher.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/Operator.h"
#include "vardex/app/ParallelPassServices.h"
#include "vardex/app/ResultCode.h"
#include "vardex/app/ResultReport.h"
#include "vardex/app/RunOptions.h"
#include "vardex/mainboard/BootLoaderDriver.h"
#include "vardex/mainboard/ManikinUsbPort.h"

namespace vardex {

void noteOnStandardError(const std::string& line);
// "the manikin SN on /dev/ttyACM0", as the run's lines name a manikin.
std::string describeManikin(const ManikinInfo& manikin);

struct RunServices {
    ManikinCollection& manikins;
    std::function<int()> countDfuManikins;
    CanModuleLauncher& launcher;
    Operator& person;
    ResultReport& report;
    // Called once detection is over; the log file exists from then on.
    std::function<void()> createLogFile;
    // What makes a main-board firmware file unusable; nothing when it can be written.
    std::function<std::optional<std::string>(const std::string& path)> firmwareFileProblem;
    // The USB port path of a manikin's serial port, where its boot loader will appear.
    std::function<std::optional<std::string>(const std::string& serialPort)> usbPortOf =
        [](const std::string& serialPort) { return usbPortOfSerialPort(serialPort); };
    // A line for standard error: why a manikin was not upgraded, in every kind of run.
    std::function<void(const std::string& line)> note = noteOnStandardError;
    // True once the run is asked to end (a signal): no further step starts.
    std::function<bool()> interrupted = [] { return false; };
    // Why the settings file gave no values ("there is no update.ini in ..."); empty when read.
    std::string settingsProblem{};
    // The firmware version of the manikin on a serial port, nothing while none answers; not
    // given: versions are not checked after an upgrade.
    std::function<std::optional<std::string>(const std::string& portPath)> versionOn{};
    // Why this PC would leave the manikin's boot loader without a driver; nothing when it
    // will drive it.
    std::function<std::optional<std::string>()> bootLoaderDriverProblem = [] {
        return vardex::bootLoaderDriverProblem();
    };
    // --silent --parallel: main boards upgraded side by side, and the console that shows them.
    ParallelPassServices parallel{};
};

// The manikin whose upgrade a signal cut short, for the closing words.
struct InterruptedUpgrade {
    std::string portPath;
    // Its main board was already told to start its boot loader.
    bool switchedToBootLoader = false;
};

// One manikin's main-board step: the switch into its boot loader, the upgrade window, the
// outcome. What it needs is taken before it starts, so that several can run at once.
struct MainBoardStep {
    ManikinInfo manikin;
    std::string firmware;
    bool silent = true;
};

struct MainBoardOutcome {
    ResultCode result = ResultCode::UpgradeFailed;
    // What failed, for the closing line; empty when the lines on standard error say it.
    std::string failureCause;
    bool switchedToBootLoader = false;
    // Written, but the manikin came back with another version than the settings expect.
    std::string differentVersion;
};

class UpgradeOrchestration {
public:
    UpgradeOrchestration(RunOptions options, UpdateSettings settings, RunServices services);

    // Fills the report's manikins and sets the outcome; every path ends here.
    void run();

    std::int32_t applicationResult() const { return toInt(result_); }
    int manikinsInDfu() const { return dfuCount_; }
    // Candidate ports of the last scan that neither answered nor are in DFU mode.
    std::uint32_t occupiedPorts() const;
    // Set when a signal cut a manikin's upgrade short.
    const std::optional<InterruptedUpgrade>& interruptedUpgrade() const { return interruptedUpgrade_; }
    // Every manikin whose upgrade a signal cut short, in list order: one, or in a parallel
    // pass each that was running.
    std::vector<InterruptedUpgrade> interruptedUpgrades() const;
    // With outcome 2: what failed, naming the manikin, for the run's closing line.
    const std::string& failureCause() const { return failureCause_; }
    // For the closing lines: each upgraded manikin that returned with another version than
    // the expected one, and which settings to check.
    const std::vector<std::string>& differentVersions() const { return differentVersions_; }

private:
    void scan();
    void scanWithDfuCount();
    void detect();
    void dfuBranch();
    void normalBranch();
    void listManikins();
    void silentPass();
    void parallelPass();
    void interactiveUpgrade();
    void noteSkippedPorts();
    bool upgradeNeeded(std::size_t index, const ManikinInfo& manikin) const;
    std::optional<std::string> incompatibility(const ManikinInfo& manikin, bool byVariant) const;
    std::optional<std::string> firmwareProblem(const ManikinInfo& manikin, ModelFamily family,
                                               const std::string& firmware);
    ResultCode fail(const std::string& cause);
    void recordUpgradeStep(std::size_t index);
    void recordUpgradeStep(std::size_t index, const std::optional<std::vector<std::string>>& canLines,
                           ResultCode result);
    ResultCode upgradeManikin(const ManikinInfo& manikin, bool silent);
    // Family, firmware file and CAN modules: the steps taken one manikin at a time. The
    // main-board step that follows, or nothing when the upgrade ended with `ended`.
    std::optional<MainBoardStep> upgradeUpToMainBoard(const ManikinInfo& manikin, bool silent, ResultCode& ended);
    // Touches nothing of this object's state but through `note` and `runWindow`.
    MainBoardOutcome upgradeMainBoard(const MainBoardStep& step,
                                      const std::function<bool(const UpgradeWindowRequest&)>& runWindow,
                                      const std::function<void(const std::string&)>& note) const;
    bool updateCanModules(const ManikinInfo& manikin, bool silent);
    bool queryCanModules(const ManikinInfo& manikin);
    bool stopped() const { return services_.interrupted(); }
    void endInterrupted();
    void tellWhyNotUpgraded(const std::string& text, bool silent,
                            const std::function<void(const std::string&)>& note) const;
    // The version an upgraded manikin reports back when it is not the expected one; empty
    // when it is, or when it could not be read.
    std::string returnedVersionDifference(const ManikinInfo& manikin,
                                          const std::function<void(const std::string&)>& note) const;

    RunOptions options_;
    UpdateSettings settings_;
    RunServices services_;
    ResultCode result_ = ResultCode::NoManikinsConnected;
    int ports_ = 0;
    int dfuCount_ = 0;
    std::optional<InterruptedUpgrade> upgradeInProgress_;
    std::optional<InterruptedUpgrade> interruptedUpgrade_;
    // The branch did all it had to: a signal after that changes nothing of the outcome.
    bool everyStepDone_ = false;
    // Those a parallel pass had running when a signal came, beside the one above.
    std::vector<InterruptedUpgrade> alsoInterrupted_;
    // Per listed manikin: whether nodeflash would write one of its CAN modules.
    std::vector<bool> canWritePending_;
    std::string failureCause_;
    std::vector<std::string> differentVersions_;
};

}  // namespace vardex
