/*
 * Drives complete upgrade runs against fakes and checks what they did: the ordered event log, the
 * result code, the report's listing, the notes and the cause named for a failure. A test arranges
 * members of the fixture, calls run(), which wires them into RunServices, and then reads the
 * members that run() copied back. The fakes and the signal check share one log, so an event
 * written by a fake can itself bring on the signal. Log and report outlive a run, so a test with
 * several runs resets what it is about to assert. The parallel tests extend the same fixture and
 * hold main boards until a named event, which fixes the order a case depends on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "UpgradeOrchestration.h"
#include "vardex/testing/OrchestrationFakes.h"

namespace vardex {
namespace {

using namespace vardex::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The manikins built here share one serial number, so the tests tell them apart by port; a case
// that needs another firmware version changes it on a copy.
ManikinInfo manikin(std::int32_t variant, const char* model, const char* version, const char* port) {
    ManikinInfo info;
    info.variantId = variant;
    info.modelName = model;
    info.firmwareVersion = version;
    info.serialNumber = "SN00000001";
    info.portPath = port;
    return info;
}

const ManikinInfo kAdult = manikin(40, "Vivax Adult Trax (legacy)", "1.0.0.1", "/dev/ttyACM0");
const ManikinInfo kBaby = manikin(41, "Vivax Baby Trax (legacy)", "1.0.0.0", "/dev/ttyACM1");
const ManikinInfo kCurrent = manikin(43, "Vivax Adult/Junior/Baby Trax", "3.1.0.1234", "/dev/ttyACM2");
const ManikinInfo kIncompatible = manikin(255, "Not compatible", "3.1.0.1234", "/dev/ttyACM3");

const UpdateSettings kSettings{"adult.dfu", "baby.dfu", "current.dfu", "1.0.0.1", "2.0.0.1", "3.1.0.1234"};

const char* kProgrammingMode =
    "message One or more manikins were detected to be in programming mode. Please try to disconnect and connect the "
    "USB cable before you press OK.";
const char* kOnlyOne =
    "message Only one manikin can be physically connected to the computer while it is in update mode. Please make "
    "sure you only have one manikin connected.";
const char* kCanFailed = "message Failed to update CAN modules. Please check cable connection and try again.";

// Fixture whose members are the inputs and outputs of a run. The queues and sets are arranged
// before run(); the result members (dfuReported, occupied, cutShort, allCutShort, cause) are
// overwritten by each call, whereas log, notes and report stay until a test resets them.
class Orchestration : public ::testing::Test {
protected:
    // Declared ahead of the fakes because they are constructed with it and members are initialized
    // in declaration order.
    EventLog log;
    FakeManikins manikins{log};
    FakeLauncher launcher{log};
    FakeOperator person{log};
    // Counts of manikins in DFU mode, handed out one after another as the run asks. The default of
    // 0 takes a run past the rescue and on to the ordinary scan.
    std::deque<int> dfuCounts{0};
    std::set<std::string> unusableFiles;
    std::set<std::string> portsOffUsb;
    ResultReport report;
    // Starts at a value that is no count, so an assertion cannot pass merely because run() was not
    // called.
    std::int32_t dfuReported = -1;
    std::uint32_t occupied = 0;
    // A signal arrives once this event has happened.
    std::string interruptAfter;
    // Empty when no upgrade was cut short, which also holds for a signal that comes before an
    // upgrade starts or after one has succeeded.
    std::optional<InterruptedUpgrade> cutShort;
    std::vector<InterruptedUpgrade> allCutShort;
    // Left as constructed in the sequential tests; ParallelPass fills it in SetUp(), and run()
    // copies it into the services on every call.
    ParallelPassServices parallel;
    // An empty text stands for settings that were read; otherwise it is the reason why they were
    // not, and it is repeated in the messages about a firmware file that is not named.
    std::string settingsProblem;
    std::vector<std::string> notes;
    std::string cause;
    std::optional<std::string> missingDriver;

    // Wires the fixture into one run and returns its application result. The initializers of
    // RunServices are positional, so their order must follow its declaration. The lambdas read the
    // members when they are called, which lets a fake change a condition during the run. The
    // orchestration is local, so whatever a test wants to see of it is copied into members before
    // it goes.
    std::int32_t run(RunOptions options, UpdateSettings settings = kSettings) {
        RunServices services{manikins,
                             [this] { return next(dfuCounts); },
                             launcher,
                             person,
                             report,
                             [this] { log.push_back("log file"); },
                             [this](const std::string& path) -> std::optional<std::string> {
                                 // No value means that the file can be used; a text is the reason
                                 // it cannot, and an interactive run shows that text to the
                                 // operator.
                                 if (unusableFiles.count(path) == 0) return std::nullopt;
                                 return path + " is unusable";
                             },
                             [this](const std::string& port) -> std::optional<std::string> {
                                 // Here no value is the bad case: the serial port can no longer be
                                 // matched to a USB port. Otherwise the made-up name, such as "usb
                                 // of /dev/ttyACM0", lets a test recognize it in the upgrade
                                 // request.
                                 if (portsOffUsb.count(port) != 0) return std::nullopt;
                                 return "usb of " + port;
                             },
                             [this](const std::string& line) { notes.push_back(line); },
                             [this] { return !interruptAfter.empty() && happened(log, interruptAfter); },
                             settingsProblem};
        services.bootLoaderDriverProblem = [this] { return missingDriver; };
        services.parallel = parallel;
        UpgradeOrchestration orchestration(options, std::move(settings), services);
        orchestration.run();
        cutShort = orchestration.interruptedUpgrade();
        allCutShort = orchestration.interruptedUpgrades();
        dfuReported = orchestration.manikinsInDfu();
        occupied = orchestration.occupiedPorts();
        cause = orchestration.failureCause();
        return orchestration.applicationResult();
    }
    // Sets a single scan. Leaving out the port count gives one port per manikin, so none is
    // occupied; a larger count, such as 3 ports for 2 manikins, leaves 1 that did not answer. The
    // braces evaluate from left to right, so the size is read before the list is moved away.
    void connected(std::vector<ManikinInfo> list, int ports = -1) {
        manikins.scans = {Scan{ports < 0 ? static_cast<int>(list.size()) : ports, std::move(list)}};
    }
    const ReportJson& listed() const { return report.document()["Manikins"]; }
    // The index is the position in the scan, not the port number: with the adult on ttyACM0 and
    // the current generation on ttyACM2, index 1 is the latter.
    std::int32_t manikinResult(std::size_t i) const { return listed()[i]["Manikin_Result"]["Value"].get<int>(); }
};

// Nobody is there to answer in a silent run, so it ends with 7 before anything is listed or
// written, and neither force nor reboot changes that. The operator's programming-mode message must
// not appear in the log either.
TEST_F(Orchestration, AManikinInDfuModeInASilentRunNeedsSupervision) {
    dfuCounts = {1};
    EXPECT_EQ(run({.silent = true, .force = true, .reboot = true}), 7);
    EXPECT_THAT(log, ElementsAre("log file"));
    EXPECT_EQ(dfuReported, 1);
    EXPECT_THAT(listed(), IsEmpty());
}

TEST_F(Orchestration, TheDfuBranchWritesTheChosenFamily) {
    struct Case {
        std::optional<FirmwareChoice> choice;
        bool upgradeSucceeds;
        std::int32_t result;
        std::vector<std::string> tail;
    };
    // Once the window opens, its outcome decides between 0 and 2, even for None, whose file name
    // is empty. A cancelled choice gives 2 without opening it, so the success queued in that row
    // is not used.
    const std::vector<Case> cases{
        {FirmwareChoice::AdultLegacy, true, 0, {"choose type", "upgrade window 'adult.dfu'"}},
        {FirmwareChoice::BabyLegacy, false, 2, {"choose type", "upgrade window 'baby.dfu'"}},
        {FirmwareChoice::CurrentGeneration, true, 0, {"choose type", "upgrade window 'current.dfu'"}},
        {FirmwareChoice::None, true, 0, {"choose type", "upgrade window ''"}},
        {std::nullopt, true, 2, {"choose type"}},
    };
    for (const Case& c : cases) {
        log.clear();
        dfuCounts = {1};
        person.typeChoices = {c.choice};
        person.upgrades = {c.upgradeSucceeds};
        EXPECT_EQ(run({.force = true, .reboot = true}), c.result);
        // The message comes before the log file is started, the reverse of the order in which
        // later messages appear.
        std::vector<std::string> expected{kProgrammingMode, "log file"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(log, expected);
    }
}

// The programming-mode message and the type choice belong to every mode but silent: an
// information or occupied check at the desktop rescues the manikin as a plain run does.
TEST_F(Orchestration, EveryModeButSilentRescuesAManikinInDfuMode) {
    const std::vector<RunOptions> modes{
        {.info = true}, {.checkManikinsOccupied = true}, {.info = true, .checkManikinsOccupied = true}};
    for (const RunOptions& mode : modes) {
        log.clear();
        dfuCounts = {1};
        person.typeChoices = {FirmwareChoice::CurrentGeneration};
        person.upgrades = {true};
        // The rescue decides the outcome: 0 comes from the successful window, not the 5 of a
        // listing or the 8 or 9 of an occupied check.
        EXPECT_EQ(run(mode), 0);
        EXPECT_THAT(log, ElementsAre(kProgrammingMode, "log file", "choose type", "upgrade window 'current.dfu'"));
    }
}

TEST_F(Orchestration, OnlyOneManikinMayBeInDfuModeWhileAnOperatorRescuesIt) {
    // The question appears once, so the three 2s are used up by the time Retry is acted on, and
    // the count read then is 1. That last count is also the one reported.
    dfuCounts = {2, 2, 2, 1};
    person.answers = {MessageAnswer::Retry};
    run({});
    EXPECT_THAT(log, ElementsAre(kProgrammingMode, "log file", kOnlyOne, "choose type"));
    EXPECT_EQ(dfuReported, 1);

    log.clear();
    dfuCounts = {3};
    person.answers = {MessageAnswer::Cancel};
    // Cancel does not end the run at this question: the type choice still follows with 3 manikins
    // in DFU mode. The result 2 comes after that choice, for which this test queues no answer.
    EXPECT_EQ(run({}), 2);
    EXPECT_THAT(log, ElementsAre(kProgrammingMode, "log file", kOnlyOne, "choose type"));
    EXPECT_EQ(dfuReported, 3);
}

TEST_F(Orchestration, NothingFoundEndsWithOneOrEightAndAsksOnlyInteractively) {
    struct Case {
        RunOptions options;
        int ports;
        std::int32_t result;
        std::size_t questions;
    };
    // With no manikin found, the port count decides the result: 0 ports give 1, and ports without
    // an answer give 8. The question is asked only in the last three rows, which are neither
    // silent nor an information or occupied check; reboot alone still leaves a run interactive.
    const std::vector<Case> cases{
        {{.silent = true}, 0, 1, 0},
        {{.silent = true}, 2, 8, 0},
        {{.info = true}, 1, 8, 0},
        {{.checkManikinsOccupied = true}, 0, 1, 0},
        {{}, 0, 1, 1},
        {{}, 3, 8, 1},
        {{.reboot = true}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        log.clear();
        connected({}, c.ports);
        EXPECT_EQ(run(c.options), c.result);
        const auto questions =
            std::count(log.begin(), log.end(), "message No manikin found.  Connect by cable and try again.");
        EXPECT_EQ(static_cast<std::size_t>(questions), c.questions);
        // With an empty listing nothing is subtracted, so each port counts as occupied.
        EXPECT_EQ(occupied, static_cast<std::uint32_t>(c.ports));
    }
}

TEST_F(Orchestration, RetryScansAgainUntilAManikinAnswers) {
    // Two empty scans bring two questions, and the single queued Retry serves for both. The third
    // scan finds the adult and the run goes on to the selection; nothing is selected, hence the 3.
    manikins.scans = {Scan{0, {}}, Scan{0, {}}, Scan{1, {kAdult}}};
    person.answers = {MessageAnswer::Retry};
    EXPECT_EQ(run({}), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "message No manikin found.  Connect by cable and try again."), 2);
    EXPECT_EQ(log.back(), "select 1.0.0.1|2.0.0.1|3.1.0.1234");
}

TEST_F(Orchestration, TheOccupiedCheckCountsPortsOnly) {
    struct Case {
        RunOptions options;
        int ports;
        std::int32_t result;
    };
    // Two manikins are connected in each row: 3 ports leave 1 occupied and give 8, 2 ports leave
    // none and give 9. The check takes precedence over an information run, whose result would be
    // 5.
    const std::vector<Case> cases{
        {{.checkManikinsOccupied = true}, 3, 8},
        {{.checkManikinsOccupied = true}, 2, 9},
        {{.info = true, .checkManikinsOccupied = true}, 3, 8},
        {{.silent = true, .info = true, .checkManikinsOccupied = true}, 2, 9},
    };
    for (const Case& c : cases) {
        log.clear();
        report = ResultReport();
        connected({kAdult, kCurrent}, c.ports);
        EXPECT_EQ(run(c.options), c.result);
        EXPECT_THAT(listed(), IsEmpty());
        // No "nodeflash -i" may appear although a current-generation manikin is connected: the
        // check does without the CAN listing that other modes make.
        EXPECT_THAT(log, ElementsAre("log file"));
        EXPECT_EQ(occupied, static_cast<std::uint32_t>(c.ports - 2));
    }
}

TEST_F(Orchestration, InfoListsEveryManikinWithItsCanModulesAndUpgradesNothing) {
    connected({kAdult, kCurrent, kIncompatible});
    // The listing run is marked as failed on purpose: its lines must reach the report all the
    // same, and the "Expect=" in the first of them still sets the update-needed flag.
    launcher.runs = {{false, {"Node 2 App=1.0.0 Expect=2.0.0", "Node 3 App=2.3.1"}}};
    EXPECT_EQ(run({.silent = true, .info = true}), 5);
    // Only the current-generation manikin is asked for its CAN modules, so three manikins lead to
    // one nodeflash run.
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i"));
    ASSERT_EQ(listed().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(manikinResult(i), 5);
    EXPECT_EQ(listed()[1]["CAN_Module_Info"],
              ReportJson::parse(R"(["Node 2 App=1.0.0 Expect=2.0.0","Node 3 App=2.3.1"])"));
    EXPECT_EQ(listed()[1]["CAN_Modules_Update_Needed"], true);
    EXPECT_EQ(listed()[0]["CAN_Modules_Update_Needed"], false);
    EXPECT_EQ(listed()[2]["Firmware_Version_Expected"], "N/A");
    // The flag is set on the manikin held by the manikins service as well as in the report, so
    // later steps and the operator's selection can read it there.
    EXPECT_TRUE(manikins.manikins()[1].canUpdateNeeded);
}

TEST_F(Orchestration, ASilentRebootRestartsEveryManikin) {
    connected({kAdult, kCurrent});
    // Reboot wins over force in a silent run: no upgrade event appears and each manikin ends with
    // 6. The CAN listing still comes first, as it belongs to the listing and not to the upgrade.
    EXPECT_EQ(run({.silent = true, .force = true, .reboot = true}), 6);
    EXPECT_THAT(log,
                ElementsAre("log file", "nodeflash /dev/ttyACM2 -i", "reboot /dev/ttyACM0", "reboot /dev/ttyACM2"));
    EXPECT_EQ(manikinResult(0), 6);
    EXPECT_EQ(manikinResult(1), 6);
}

TEST_F(Orchestration, TheSilentPassUpgradesWhatDiffersCanModulesFirst) {
    ManikinInfo olderCurrent = kCurrent;
    olderCurrent.firmwareVersion = "3.0.0.1";
    connected({kAdult, olderCurrent});
    // The first entry answers the "-i" listing, the second the update itself. In the progress text
    // each group of five backspaces is dropped together with the five characters after it (" 40
    // %", then " 50 %"), so "Node 2" and " done" are left and the report holds "Node 2 done".
    launcher.runs = {{true, {"Node 2 App=1.0.0"}}, {true, {"Node 2\b\b\b\b\b 40 %\b\b\b\b\b 50 % done", "ok"}}};
    // One manikin upgraded (0) and one already up to date (4) make a run result of 0.
    EXPECT_EQ(run({.silent = true}), 0);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i", "nodeflash /dev/ttyACM2",
                                 "upgrade mode /dev/ttyACM2", "upgrade window 'current.dfu' close silent"));
    EXPECT_EQ(manikinResult(0), 4);
    EXPECT_EQ(manikinResult(1), 0);
    EXPECT_THAT(listed()[0]["CAN_Module_Operations"], IsEmpty());
    EXPECT_EQ(listed()[1]["CAN_Module_Operations"], ReportJson::parse(R"(["Node 2 done","ok"])"));
}

// A signal stops the run at the next step; the manikin in progress fails, no later one starts.
TEST_F(Orchestration, ASignalEndsTheSilentPassWithTheManikinInProgressFailed) {
    struct Case {
        std::string interruptAfter;
        std::vector<std::string> events;
        bool switched;  // the CAN update went through, so the main board was switched
    };
    // The first signal comes during the CAN update and not at the listing, whose event ends in
    // "-i". The manikin is then still on its serial port. In the second case it has been switched,
    // and switchedToBootLoader is what tells the two states apart afterwards.
    const std::vector<Case> cases = {
        {"nodeflash /dev/ttyACM2", {"log file", "nodeflash /dev/ttyACM2 -i", "nodeflash /dev/ttyACM2"}, false},
        {"upgrade window 'current.dfu' close silent",
         {"log file", "nodeflash /dev/ttyACM2 -i", "nodeflash /dev/ttyACM2", "upgrade mode /dev/ttyACM2",
          "upgrade window 'current.dfu' close silent"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interruptAfter);
        log.clear();
        report = ResultReport();
        ManikinInfo olderCurrent = kCurrent;
        olderCurrent.firmwareVersion = "3.0.0.1";
        ManikinInfo olderAdult = kAdult;
        olderAdult.firmwareVersion = "0.9.0.0";
        // The older adult would need an upgrade too, so its 3 shows that the signal stopped the
        // pass and not that the manikin was up to date, which would read 4.
        connected({olderCurrent, olderAdult});
        // A stopped nodeflash and a closed upgrade window both fail.
        launcher.runs = {{true, {"Node 2 App=1.0.0"}}, {c.switched, {}}};
        person.upgrades = {false};
        interruptAfter = c.interruptAfter;
        EXPECT_EQ(run({.silent = true}), 2);
        EXPECT_EQ(log, c.events);
        EXPECT_EQ(manikinResult(0), 2);
        EXPECT_EQ(manikinResult(1), 3);
        ASSERT_TRUE(cutShort.has_value());
        EXPECT_EQ(cutShort->portPath, "/dev/ttyACM2");
        EXPECT_EQ(cutShort->switchedToBootLoader, c.switched);
    }
}

TEST_F(Orchestration, ASignalBeforeAnyUpgradeCancelsTheRunAndStillListsEveryManikin) {
    ManikinInfo olderAdult = kAdult;
    olderAdult.firmwareVersion = "0.9.0.0";
    connected({kCurrent, olderAdult});
    launcher.runs = {{true, {"Node 2 App=1.0.0"}}};
    // The signal comes between the listing and the first upgrade. The adult is due for an upgrade,
    // yet it is only listed, and as nothing was begun there is no interrupted upgrade to report.
    interruptAfter = "nodeflash /dev/ttyACM2 -i";
    EXPECT_EQ(run({.silent = true}), 3);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i"));
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_FALSE(cutShort.has_value());
    // Asking the operator stops too: the interactive run never selects after the signal.
    log.clear();
    report = ResultReport();
    interruptAfter = "log file";
    // A selection is queued so that a run that wrongly went on to ask would select and upgrade,
    // which the log would show.
    person.selections = {0};
    EXPECT_EQ(run({}), 3);
    EXPECT_THAT(log, ElementsAre("log file"));
}

// A signal that comes once the work is done (Ctrl-C at the success window) leaves the run's
// outcome as what was done; a pass that it kept from later manikins is cancelled.
TEST_F(Orchestration, ASignalAfterTheLastUpgradeKeepsWhatWasDone) {
    ManikinInfo olderAdult = kAdult;
    olderAdult.firmwareVersion = "0.9.0.0";
    ManikinInfo olderBaby = kBaby;
    olderBaby.firmwareVersion = "0.9.0.0";
    struct Case {
        const char* name;
        RunOptions options;
        std::vector<ManikinInfo> connected;
        int dfuCount;
        std::int32_t result;
        std::vector<std::int32_t> manikinResults;
    };
    // The third row is the only one with work left over: the adult is done (0) and the baby, also
    // due, is kept from starting (3), so the run counts as cancelled with 3. In the other rows
    // nothing remained to be done and the 0 stands. The rescue has no listing, so it expects no
    // manikin results.
    const std::vector<Case> cases{
        {"interactive", {}, {olderAdult}, 0, 0, {0}},
        {"silent, the only manikin", {.silent = true}, {olderAdult}, 0, 0, {0}},
        {"silent, one more to go", {.silent = true}, {olderAdult, olderBaby}, 0, 3, {0, 3}},
        {"rescue in the boot loader", {}, {}, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        report = ResultReport();
        connected(c.connected);
        dfuCounts = {c.dfuCount};
        person.selections = {0};
        person.typeChoices = {FirmwareChoice::AdultLegacy};
        person.upgrades = {true, true};
        // The two forms of the event are those of the silent and the interactive upgrade window.
        // The signal must name the right one, or it would not come at all and the case would prove
        // nothing.
        interruptAfter = c.options.silent ? "upgrade window 'adult.dfu' close silent" : "upgrade window 'adult.dfu'";
        EXPECT_EQ(run(c.options), c.result);
        ASSERT_EQ(listed().size(), c.manikinResults.size());
        for (std::size_t i = 0; i < c.manikinResults.size(); ++i) EXPECT_EQ(manikinResult(i), c.manikinResults[i]);
        EXPECT_FALSE(cutShort.has_value());
    }
}

TEST_F(Orchestration, AnExpectLineMakesAnEqualCurrentGenerationVersionUpgrade) {
    connected({kCurrent});
    // The main board already has the expected version, so the "Expect=" line alone causes the
    // upgrade, and the main board is then written along with the CAN modules. In the second run
    // the line has no "Expect=", and the same manikin ends with 4.
    launcher.runs = {{true, {"Node 5 Boot Expect=1.1.0"}}, {true, {}}};
    EXPECT_EQ(run({.silent = true}), 0);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i", "nodeflash /dev/ttyACM2",
                                 "upgrade mode /dev/ttyACM2", "upgrade window 'current.dfu' close silent"));

    log.clear();
    report = ResultReport();
    launcher.runs = {{true, {"Node 5 App=1.1.0"}}};
    EXPECT_EQ(run({.silent = true}), 4);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i"));
}

TEST_F(Orchestration, VersionRuleAndForce) {
    struct Case {
        ManikinInfo manikin;
        UpdateSettings settings;
        bool force;
        std::int32_t result;
    };
    UpdateSettings trailingBlank = kSettings;
    trailingBlank.adultLegacyVersion = "1.0.0.1 ";
    const std::vector<Case> cases{
        {kAdult, kSettings, false, 4},
        {kAdult, kSettings, true, 0},
        {kAdult, trailingBlank, false, 0},
        {kBaby, kSettings, false, 0},
        {manikin(42, "Vivax Adult Trax (legacy)", "1.0.0.1", "/dev/ttyACM4"), kSettings, false, 4},
    };
    for (const Case& c : cases) {
        log.clear();
        report = ResultReport();
        connected({c.manikin});
        EXPECT_EQ(run({.silent = true, .force = c.force}, c.settings), c.result) << c.manikin.variantId;
    }
}

TEST_F(Orchestration, TheFirstFailureEndsTheSilentPass) {
    ManikinInfo olderAdult = kAdult;
    olderAdult.firmwareVersion = "0.9.0.0";
    // The baby is due for an upgrade as well, so its 3 and the lack of any event for it come from
    // the adult's failure ahead of it.
    connected({olderAdult, kBaby});
    person.upgrades = {false};
    EXPECT_EQ(run({.silent = true}), 2);
    EXPECT_THAT(log, ElementsAre("log file", "upgrade mode /dev/ttyACM0", "upgrade window 'adult.dfu' close silent"));
    EXPECT_EQ(manikinResult(0), 2);
    EXPECT_EQ(manikinResult(1), 3);
}

// Where this PC would leave the boot loader without a driver, no manikin is switched into it:
// it stays on its port with its CAN modules updated, the run fails and says what to install.
TEST_F(Orchestration, AManikinIsNotSwitchedWhereNoDriverWouldServeItsBootLoader) {
    ManikinInfo olderCurrent = kCurrent;
    olderCurrent.firmwareVersion = "3.0.0.1";
    connected({olderCurrent, kBaby});
    // The driver is asked about only when the manikin would be switched: the CAN update is in the
    // log, "upgrade mode" is not. The baby after it is not tried, as after any other failure in a
    // silent pass.
    missingDriver = "no driver for USB 0483:DF11";
    EXPECT_EQ(run({.silent = true}), 2);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i", "nodeflash /dev/ttyACM2"));
    EXPECT_THAT(notes, ElementsAre("vardex: the manikin on /dev/ttyACM2 was not switched into its boot loader: no "
                                   "driver for USB 0483:DF11."));
    EXPECT_EQ(manikinResult(0), 2);
    EXPECT_EQ(manikinResult(1), 3);

    // At the desktop the operator is told as well.
    log.clear();
    notes.clear();
    report = ResultReport();
    person.selections = {0};
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "upgrade mode /dev/ttyACM2"), 0);
    // The operator's message is the note without its "vardex: " prefix.
    EXPECT_EQ(
        log.back(),
        "message the manikin on /dev/ttyACM2 was not switched into its boot loader: no driver for USB 0483:DF11.");
}

// The window takes the boot loader on the USB port of the serial port the manikin left,
// and no other; a manikin whose port cannot be told, or that never got the command, is
// not waited for.
TEST_F(Orchestration, TheUpgradeWindowIsToldWhichManikinItServes) {
    ManikinInfo olderAdult = kAdult;
    olderAdult.firmwareVersion = "0.9.0.0";
    connected({olderAdult});
    EXPECT_EQ(run({.silent = true}), 0);
    // The USB port has to be found while the serial port still exists, since switching makes the
    // manikin leave it. The request carries both names to the window.
    EXPECT_EQ(person.lastRequest.usbPort, "usb of /dev/ttyACM0");
    EXPECT_EQ(person.lastRequest.serialPort, "/dev/ttyACM0");

    log.clear();
    report = ResultReport();
    // With no USB port to go by, the manikin is not even sent the command: "upgrade mode" is
    // missing from the log, so it stays usable on its serial port.
    portsOffUsb = {"/dev/ttyACM0"};
    EXPECT_EQ(run({.silent = true}), 2);
    EXPECT_THAT(log, ElementsAre("log file"));
    EXPECT_THAT(notes, ElementsAre("vardex: the manikin on /dev/ttyACM0 is no longer on a USB port, so its boot "
                                   "loader could not be told from another manikin's; it was not switched. "
                                   "Check that it is still connected and run again."));

    log.clear();
    notes.clear();
    report = ResultReport();
    portsOffUsb.clear();
    // Here the command is attempted, so its event is logged, but as it was not taken no window
    // opens to wait for a boot loader that will not appear.
    manikins.upgradeModeTaken = false;
    EXPECT_EQ(run({.silent = true}), 2);
    const char* notTaken =
        "the manikin on /dev/ttyACM0 did not take the command to enter its boot loader (its port "
        "could not be opened); nothing was written. Check the cable and that no other program "
        "holds the port, and run again.";
    EXPECT_THAT(log, ElementsAre("log file", "upgrade mode /dev/ttyACM0"));
    EXPECT_THAT(notes, ElementsAre(std::string("vardex: ") + notTaken));
    EXPECT_EQ(manikinResult(0), 2);

    // At the desktop the operator is told as well.
    log.clear();
    report = ResultReport();
    person.selections = {0};
    EXPECT_EQ(run({}), 2);
    EXPECT_THAT(log, ElementsAre("log file", "select 1.0.0.1|2.0.0.1|3.1.0.1234", "upgrade mode /dev/ttyACM0",
                                 std::string("message ") + notTaken));
}

TEST_F(Orchestration, SilentFailuresBeforeTheMainBoard) {
    // A manikin of no family fails without a word; a failed CAN update keeps the board.
    connected({kIncompatible, kAdult});
    EXPECT_EQ(run({.silent = true}), 2);
    EXPECT_THAT(log, ElementsAre("log file"));

    log.clear();
    report = ResultReport();
    connected({kCurrent});
    // The listing succeeds and asks for an update, and the update fails. Its output is still kept
    // in the report, while the main board is neither switched nor written.
    launcher.runs = {{true, {"Node 2 Expect=2.0.0"}}, {false, {"Node 2 failed"}}};
    EXPECT_EQ(run({.silent = true}), 2);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i", "nodeflash /dev/ttyACM2"));
    EXPECT_EQ(listed()[0]["CAN_Module_Operations"], ReportJson::parse(R"(["Node 2 failed"])"));
}

TEST_F(Orchestration, TheOperatorChoosesWhatIsUpgraded) {
    connected({kAdult, kCurrent});
    // Without silent, reboot restarts nothing and the operator is asked as usual. Nothing is
    // selected, so both manikins keep the 3 they were listed with.
    EXPECT_EQ(run({.reboot = true}), 3);
    EXPECT_EQ(log.back(), "select 1.0.0.1|2.0.0.1|3.1.0.1234");
    EXPECT_EQ(manikinResult(0), 3);
    EXPECT_EQ(manikinResult(1), 3);

    // With force and a failing CAN update the operator retries; versions are not compared.
    log.clear();
    report = ResultReport();
    person.selections = {1};
    // The entries answer the listing, the failing update and the retried one. Force turns the
    // update into "nodeflash -f". The report keeps the output of the last attempt alone, so
    // "second" replaces "first".
    launcher.runs = {{true, {}}, {false, {"first"}}, {true, {"second"}}};
    person.answers = {MessageAnswer::Retry};
    EXPECT_EQ(run({.force = true}), 0);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i", "select 1.0.0.1|2.0.0.1|3.1.0.1234",
                                 "nodeflash /dev/ttyACM2 -f", kCanFailed, "nodeflash /dev/ttyACM2 -f",
                                 "upgrade mode /dev/ttyACM2", "upgrade window 'current.dfu'"));
    EXPECT_EQ(listed()[1]["CAN_Module_Operations"], ReportJson::parse(R"(["second"])"));
    EXPECT_EQ(manikinResult(0), 3);
    EXPECT_EQ(manikinResult(1), 0);
}

TEST_F(Orchestration, InteractiveFailuresAreTold) {
    connected({kIncompatible});
    person.selections = {0};
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(log.back(), "message Manikin not compatible with this software.");

    log.clear();
    report = ResultReport();
    connected({kCurrent});
    launcher.runs = {{true, {}}, {false, {}}};
    // Cancel at the CAN message ends the upgrade as failed with 2, not as cancelled with 3,
    // because the manikin had been selected and its update tried.
    person.answers = {MessageAnswer::Cancel};
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(log.back(), kCanFailed);
    EXPECT_EQ(manikinResult(0), 2);
}

// A manikin switched into its boot loader for a file that cannot be written would be left
// there: the file is checked before anything is touched.
TEST_F(Orchestration, AnUnusableFirmwareFileTouchesNoManikin) {
    ManikinInfo olderCurrent = kCurrent;
    olderCurrent.firmwareVersion = "3.0.0.1";
    connected({olderCurrent});
    unusableFiles = {"current.dfu"};
    EXPECT_EQ(run({.silent = true}), 2);
    // Only the listing ran: the file is checked ahead of the CAN update too, so modules and main
    // board are not left at different versions.
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i"));

    log.clear();
    report = ResultReport();
    person.selections = {0};
    EXPECT_EQ(run({}), 2);
    EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM2 -i", "select 1.0.0.1|2.0.0.1|3.1.0.1234",
                                 "message current.dfu is unusable"));
}

// nodeflash marks a node newer than its file with "Expect=" but does not write it: that
// must not make every silent run write the main board again.
TEST_F(Orchestration, OnlyACanModuleNodeflashWouldWriteMakesAnUpgrade) {
    struct Case {
        const char* line;
        bool force;
        std::int32_t result;
    };
    // A manikin whose main board is up to date is upgraded only for a node that nodeflash would
    // write. Ver=2.1.0 against 2.0.0 is newer, so the result is 4; 1.0.0 against 2.0.0 is older
    // and an empty Ver= counts as older, so both give 0. Ver=1.9 against 1.10 also gives 4, which
    // comparing 9 with 10 as numbers would not. Force upgrades regardless.
    const std::vector<Case> cases{
        {"Node=2\tAppId=42\tVer=2.1.0\tExpect=2.0.0", false, 4}, {"Node=2\tAppId=42\tVer=1.9\tExpect=1.10", false, 4},
        {"Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0", false, 0}, {"Node=8\tAppId=7_canlib\tVer=\tExpect=1.1", false, 0},
        {"Node=2\tAppId=42\tVer=2.1.0\tExpect=2.0.0", true, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        report = ResultReport();
        connected({kCurrent});
        launcher.runs = {{true, {"Node=3\tAppId=50\tVer=1.0", c.line}}, {true, {}}};
        EXPECT_EQ(run({.silent = true, .force = c.force}), c.result) << c.line;
        // The report still says what nodeflash marked.
        EXPECT_EQ(listed()[0]["CAN_Modules_Update_Needed"], true) << c.line;
        const bool upgraded = std::find(log.begin(), log.end(), "upgrade mode /dev/ttyACM2") != log.end();
        EXPECT_EQ(upgraded, c.result == 0) << c.line;
    }
}

// A manikin with no expected version never gets an image in a silent pass, even with force,
// and standard error says why.
TEST_F(Orchestration, ASilentPassWritesNothingIntoAManikinOfUnknownVariant) {
    // The model name is that of the current generation, so the CAN listing still runs; it is the
    // variant 20 that has no expected version. The name alone must not be enough to choose an
    // image.
    const ManikinInfo unknown = manikin(20, "Vivax Adult/Junior/Baby Trax", "3.1.0.1234", "/dev/ttyACM5");
    for (const bool force : {false, true}) {
        log.clear();
        notes.clear();
        report = ResultReport();
        connected({unknown, kAdult});
        EXPECT_EQ(run({.silent = true, .force = force}), 2);
        EXPECT_THAT(log, ElementsAre("log file", "nodeflash /dev/ttyACM5 -i"));
        EXPECT_EQ(manikinResult(0), 2);
        EXPECT_EQ(manikinResult(1), 3);
        const std::string reason =
            "the manikin SN00000001 on /dev/ttyACM5 is not compatible with this software: its variant 20 is unknown, "
            "so no version is expected of it and no image is written into it";
        EXPECT_THAT(notes, ElementsAre("vardex: " + reason + "; it was not touched"));
        // The cause is the note without its prefix and its "; it was not touched" ending, ready to
        // be placed in a closing line.
        EXPECT_EQ(cause, reason);
    }

    log.clear();
    notes.clear();
    report = ResultReport();
    connected({kIncompatible});
    EXPECT_EQ(run({.silent = true}), 2);
    EXPECT_THAT(notes, ElementsAre("vardex: the manikin SN00000001 on /dev/ttyACM3 is not compatible with this "
                                   "software: its model \"Not compatible\" is none of the families it upgrades; it was "
                                   "not touched"));
}

TEST_F(Orchestration, APortThatDidNotAnswerIsNamed) {
    // The third member of the scan names its ports. ttyACM0 belongs to the manikin that answered,
    // so the other two are reported, in the order of the scan. They do not change the result: the
    // adult is up to date and gives 4.
    manikins.scans = {Scan{3, {kAdult}, {"/dev/ttyACM0", "/dev/ttyACM7", "/dev/ttyACM9"}}};
    EXPECT_EQ(run({.silent = true}), 4);
    const std::string rest =
        " is held by another program or did not answer, so it was skipped; close the program that uses it (or unplug "
        "the manikin and plug it in again) and run vardex again";
    EXPECT_THAT(notes, ElementsAre("vardex: the manikin port /dev/ttyACM7" + rest,
                                   "vardex: the manikin port /dev/ttyACM9" + rest));
    // The occupied check reports through its outcome alone.
    notes.clear();
    report = ResultReport();
    // Three ports less one manikin leave 2 occupied, hence 8.
    EXPECT_EQ(run({.checkManikinsOccupied = true}), 8);
    EXPECT_THAT(notes, IsEmpty());
}

// What the run's closing line names as the cause of a failure.
TEST_F(Orchestration, AFailureNamesItsCauseAndTheManikin) {
    ManikinInfo olderCurrent = kCurrent;
    olderCurrent.firmwareVersion = "3.0.0.1";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"CAN update",
         [&] {
             launcher.runs = {{true, {}}, {false, {}}};
         },
         "the CAN-module update of the manikin SN00000001 on /dev/ttyACM2 failed, so its main board was not touched; "
         "what nodeflash printed is in that manikin's \"CAN_Module_Operations\" in the report"},
        {"main board", [&] { person.upgrades = {false}; },
         "the main board of the manikin SN00000001 on /dev/ttyACM2 was not written completely"},
        {"unusable file", [&] { unusableFiles = {"current.dfu"}; },
         "the firmware file \"current.dfu\" named for the manikin SN00000001 on /dev/ttyACM2 cannot be used (the "
         "message above says why)"},
    };
    for (const Case& c : cases) {
        log.clear();
        report = ResultReport();
        launcher.runs = {{true, {}}};
        person.upgrades = {true};
        unusableFiles.clear();
        connected({olderCurrent});
        // Has to come after the defaults above, which would otherwise overwrite what the case sets
        // up.
        c.arrange();
        EXPECT_EQ(run({.silent = true}), 2) << c.name;
        EXPECT_EQ(cause, c.cause) << c.name;
    }

    // The rescue of a manikin in its boot loader.
    struct Rescue {
        std::optional<FirmwareChoice> choice;
        UpdateSettings settings;
        std::string cause;
    };
    // An emptied file name stands for a settings file without the key; its version is left in
    // place.
    UpdateSettings noBabyFile = kSettings;
    noBabyFile.babyLegacyFile.clear();
    // Each way a rescue can fail has its own cause, although the result is 2 throughout. The
    // queued window failure matters only to the rows that get as far as writing; the cancelled
    // choice names the cancellation instead.
    const std::vector<Rescue> rescues{
        {std::nullopt, kSettings,
         "the manikin in its boot loader (DFU mode) was not upgraded: the choice of its type was cancelled"},
        {FirmwareChoice::None, kSettings,
         "no manikin type was chosen in \"Select Manikin Type\", so there was no firmware file to write into the "
         "manikin in its boot loader (DFU mode): choose its type before pressing Update"},
        {FirmwareChoice::BabyLegacy, noBabyFile,
         "no firmware file is named for the chosen type \"Vivax Baby Trax (legacy)\" of the manikin in its boot "
         "loader (DFU mode): " +
             settingsFileLocation("update.ini") + " has no VB= line; put VB=<firmware file> into it"},
        {FirmwareChoice::AdultLegacy, kSettings,
         "the main board of the manikin in its boot loader (DFU mode) was not written completely"},
    };
    for (const Rescue& rescue : rescues) {
        log.clear();
        report = ResultReport();
        dfuCounts = {1};
        connected({});
        person.typeChoices = {rescue.choice};
        person.upgrades = {false};
        EXPECT_EQ(run({}, rescue.settings), 2);
        EXPECT_EQ(cause, rescue.cause);
    }
}

// A missing, unreadable or keyless settings file is told apart, for the manikin concerned.
TEST_F(Orchestration, AFirmwareFileNotNamedSaysWhy) {
    ManikinInfo olderAdult = kAdult;
    olderAdult.firmwareVersion = "0.9.0.0";
    const std::string folder = settingsFileLocation("update.ini");
    struct Case {
        std::string settingsProblem;
        std::string why;
    };
    // The first two rows pass on the settings problem as it is. With no problem the file was read,
    // so the missing key itself is named, VA= for an adult.
    const std::vector<Case> cases{
        {"there is no " + folder, "there is no " + folder},
        {folder + " cannot be opened: Permission denied", folder + " cannot be opened: Permission denied"},
        {"", folder + " has no VA= line"},
    };
    UpdateSettings noAdultFile = kSettings;
    noAdultFile.adultLegacyFile.clear();
    for (const Case& c : cases) {
        log.clear();
        notes.clear();
        report = ResultReport();
        settingsProblem = c.settingsProblem;
        connected({olderAdult});
        person.selections = {0};
        EXPECT_EQ(run({}, noAdultFile), 2);
        const std::string text = "No firmware file is named for the manikin SN00000001 on /dev/ttyACM0: " + c.why +
                                 "; the manikin was not touched. Put the lines VA=<firmware file> and VAVER=<its "
                                 "version> into update.ini in the working folder.";
        EXPECT_THAT(log, ElementsAre("log file", "select 1.0.0.1|2.0.0.1|3.1.0.1234", "message " + text));
        EXPECT_THAT(notes, ElementsAre("vardex: " + text));
        // The same reason reaches the run in three forms: the message, the note with its "vardex:
        // " prefix, and the cause, which starts in lower case and leaves out the advice on what to
        // put into update.ini.
        EXPECT_EQ(cause, "no firmware file is named for the manikin SN00000001 on /dev/ttyACM0: " + c.why);
    }
}

TEST_F(Orchestration, OccupiedPortsNeverGoBelowZero) {
    // There are more manikins in DFU mode (2) than ports (1). The count is unsigned, so a
    // difference below zero would wrap round to a huge number instead of showing as -1.
    dfuCounts = {2};
    connected({}, 1);
    run({.silent = true});
    EXPECT_EQ(occupied, 0u);
}

// What the console of a parallel pass wrote, readable while its threads write.
class LockedText final : public std::streambuf {
public:
    // Returns a copy made under the lock, so the caller can search it while other threads go on
    // writing.
    std::string text() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    // No put area is set, so single characters arrive here and are stored at once under the lock;
    // nothing waits in a buffer for a flush. An end-of-file argument stores nothing and must
    // return some other value, since eof would mean failure to the stream.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const std::lock_guard lock(mutex_);
        text_ += traits_type::to_char_type(c);
        return c;
    }
    // Appends the whole block under one lock, so text written in one call is not split by another
    // thread.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::lock_guard lock(mutex_);
        text_.append(text, static_cast<std::size_t>(count));
        return count;
    }

private:
    // Mutable because text() is const and still has to lock.
    mutable std::mutex mutex_;
    std::string text_;
};

// Waits, bounded, for a condition another thread of the run brings about.
bool within10s(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The parallel pass against fakes: main boards on threads of their own, each held where
// a case needs it until another manikin's step has happened, so that the order the case
// depends on is the one the pass must give.
class ParallelPass : public Orchestration {
protected:
    // The buffers stand before the streams built on them: members are constructed in this order
    // and destroyed in reverse, so a stream never outlives its buffer.
    LockedText outText;
    LockedText errorText;
    std::ostream out{&outText};
    std::ostream errors{&errorText};
    // Serial port to the event that must have happened before its main board is done.
    std::map<std::string, std::string> holdUntil;
    // Serial ports whose main board fails once any hold on it is over.
    std::set<std::string> failingPorts;

    void SetUp() override {
        parallel.out = &out;
        parallel.errors = &errors;
        // Stands in for writing a main board. The event is recorded before the hold, so other
        // threads can wait for "alongside" while this board is still in progress. The signal is
        // looked at after the hold, so a board held until the signal fails as one cut short would.
        parallel.upgradeAlongside = [this](const UpgradeWindowRequest& request, ManikinConsole& console) {
            record(log, "alongside " + request.serialPort);
            console.show("Upgrading - Erase Phase (50%)...");
            const auto hold = holdUntil.find(request.serialPort);
            // A pass that waited for this board before the event would never see it.
            if (hold != holdUntil.end() && !within10s([&] { return happened(log, hold->second); })) return false;
            if (!interruptAfter.empty() && happened(log, interruptAfter)) return false;
            return failingPorts.count(request.serialPort) == 0;
        };
    }

    static ManikinInfo older(ManikinInfo manikin) {
        manikin.firmwareVersion = "0.0.0.1";
        return manikin;
    }
    // Two legacy manikins around a current-generation one whose CAN module needs an update.
    void connectMixedSet() {
        // The order is adult, current generation, baby, which puts the ports in the order 0, 2, 1.
        // Report indexes and the rows of the closing table follow this order, not the port
        // numbers.
        connected({older(kAdult), older(kCurrent), older(kBaby)});
        launcher.runs = {{true, {"Node 2 Expect=2.0.0"}},
                         {true, {"Node 2\b\b\b\b\b 40 %\b\b\b\b\b 50 % done", "Modules updated: 1"}}};
    }
};

// The adult's main board is written while the current-generation manikin's CAN module is
// (its step waits for that nodeflash run), and the report reads byte for byte as the
// sequential pass writes it for the same outcomes.
TEST_F(ParallelPass, OverlapsMainBoardsWithTheNextCanUpdateAndReportsAsTheSequentialPass) {
    connectMixedSet();
    person.upgrades = {true};
    ASSERT_EQ(run({.silent = true}), 0);
    const std::string sequential = report.text();

    log.clear();
    report = ResultReport();
    connectMixedSet();
    // Forces the overlap: the adult's board is not done until the next manikin's CAN update has
    // begun. A pass that finished the adult first would wait out the ten seconds, see the board
    // fail and end with 2.
    holdUntil["/dev/ttyACM0"] = "nodeflash /dev/ttyACM2";
    EXPECT_EQ(run({.silent = true, .parallel = true}), 0);
    EXPECT_EQ(report.text(), sequential);
    EXPECT_TRUE(happened(log, "alongside /dev/ttyACM0"));
    EXPECT_TRUE(happened(log, "alongside /dev/ttyACM1"));
    EXPECT_TRUE(happened(log, "alongside /dev/ttyACM2"));
    EXPECT_FALSE(happened(log, "upgrade window 'adult.dfu' close silent")) << "the desktop's window is not used";
    EXPECT_THAT(outText.text(), ::testing::EndsWith("Port          Serial      Outcome\n"
                                                    "/dev/ttyACM0  SN00000001  Upgrade success\n"
                                                    "/dev/ttyACM2  SN00000001  Upgrade success\n"
                                                    "/dev/ttyACM1  SN00000001  Upgrade success\n"));
    EXPECT_THAT(outText.text(), ::testing::HasSubstr("/dev/ttyACM2 SN00000001: updating its CAN modules\n"));
    EXPECT_THAT(outText.text(), ::testing::HasSubstr("/dev/ttyACM0 SN00000001: Upgrading - Erase Phase (50%)...\n"));
    EXPECT_EQ(errorText.text(), "");
}

// The adult's main board fails while the current-generation manikin's CAN module is
// updated: that manikin, already started, finishes its upgrade; the baby after it is not
// started, keeps the listing's result and is named on standard error.
TEST_F(ParallelPass, AFailureStartsNoFurtherManikinAndTheRunningOnesFinish) {
    connectMixedSet();
    failingPorts = {"/dev/ttyACM0"};
    holdUntil["/dev/ttyACM0"] = "nodeflash /dev/ttyACM2";
    // Called during the listing as well, where the event "nodeflash /dev/ttyACM2" has not happened
    // yet, so only the update is held. It lasts until the adult's failure is on the console;
    // otherwise the CAN update could end first and the baby be started before the failure was
    // known.
    launcher.whileRunning = [this](const std::string& port) {
        if (happened(log, "nodeflash " + port)) {
            within10s([this] {
                return outText.text().find("ttyACM0 SN00000001: ERROR: Upgrade failed") != std::string::npos;
            });
        }
    };
    EXPECT_EQ(run({.silent = true, .parallel = true}), 2);
    EXPECT_EQ(manikinResult(0), 2);
    // This manikin had started before the failure, so it goes on to its main board and succeeds,
    // although the run as a whole gives 2.
    EXPECT_EQ(manikinResult(1), 0);
    EXPECT_EQ(manikinResult(2), 3);
    EXPECT_FALSE(happened(log, "upgrade mode /dev/ttyACM1"));
    EXPECT_EQ(listed()[1]["CAN_Module_Operations"], ReportJson::parse(R"(["Node 2 done","Modules updated: 1"])"));
    EXPECT_EQ(cause, "the main board of the manikin SN00000001 on /dev/ttyACM0 was not written completely");
    EXPECT_EQ(errorText.text(),
              "vardex: a manikin's upgrade failed before the upgrade of these manikins started, so they were not "
              "touched: the manikin SN00000001 on /dev/ttyACM1; run vardex again to upgrade them\n");
    EXPECT_THAT(outText.text(), ::testing::EndsWith("/dev/ttyACM0  SN00000001  ERROR: Upgrade failed\n"
                                                    "/dev/ttyACM2  SN00000001  Upgrade success\n"
                                                    "/dev/ttyACM1  SN00000001  not started\n"));
}

// A failure found before the main board (the CAN update) stops the pass the same way.
TEST_F(ParallelPass, AFailedCanUpdateStartsNoFurtherManikin) {
    connected({older(kCurrent), older(kAdult)});
    // The failure comes on the CAN step, before a main board is handed to a thread, so no hold is
    // needed to fix the order.
    launcher.runs = {{true, {"Node 2 Expect=2.0.0"}}, {false, {"Node 2 failed"}}};
    EXPECT_EQ(run({.silent = true, .parallel = true}), 2);
    EXPECT_EQ(manikinResult(0), 2);
    EXPECT_EQ(manikinResult(1), 3);
    EXPECT_EQ(listed()[0]["CAN_Module_Operations"], ReportJson::parse(R"(["Node 2 failed"])"));
    EXPECT_FALSE(happened(log, "upgrade mode /dev/ttyACM0"));
    EXPECT_THAT(cause, ::testing::StartsWith("the CAN-module update of the manikin SN00000001 on /dev/ttyACM2 failed"));
}

// A signal while two main boards are written and a third manikin's CAN module is ends
// each as a single run ends on a signal; the manikin not yet started keeps the listing's
// result.
TEST_F(ParallelPass, ASignalEndsEveryRunningUpgradeAsFailed) {
    ManikinInfo lastAdult = older(kAdult);
    lastAdult.portPath = "/dev/ttyACM3";
    connected({older(kAdult), older(kBaby), older(kCurrent), lastAdult});
    // A nodeflash run that the signal stops fails.
    launcher.runs = {{true, {"Node 2 Expect=2.0.0"}}, {false, {"stopped"}}};
    // The signal comes while the third manikin's CAN module is updated, both main boards written.
    interruptAfter = "signal";
    // Both boards wait for the signal, and the signal is recorded only after both have reported
    // "alongside". As that event comes before their wait, neither side blocks the other, and both
    // are certain to be in progress when the signal comes.
    holdUntil = {{"/dev/ttyACM0", "signal"}, {"/dev/ttyACM1", "signal"}};
    launcher.whileRunning = [this](const std::string& port) {
        if (!happened(log, "nodeflash " + port)) return;
        within10s(
            [this] { return happened(log, "alongside /dev/ttyACM0") && happened(log, "alongside /dev/ttyACM1"); });
        record(log, "signal");
    };
    EXPECT_EQ(run({.silent = true, .parallel = true}), 2);
    EXPECT_EQ(manikinResult(0), 2);
    EXPECT_EQ(manikinResult(1), 2);
    EXPECT_EQ(manikinResult(2), 2);
    EXPECT_EQ(manikinResult(3), 3);
    // Three upgrades were cut short and are listed in the order of the manikins. The third was
    // stopped in its CAN update, so unlike the other two it has not left its serial port.
    ASSERT_EQ(allCutShort.size(), 3u);
    EXPECT_EQ(allCutShort[0].portPath, "/dev/ttyACM0");
    EXPECT_EQ(allCutShort[1].portPath, "/dev/ttyACM1");
    EXPECT_EQ(allCutShort[2].portPath, "/dev/ttyACM2");
    EXPECT_TRUE(allCutShort[0].switchedToBootLoader && allCutShort[1].switchedToBootLoader);
    EXPECT_FALSE(allCutShort[2].switchedToBootLoader);
    EXPECT_FALSE(happened(log, "upgrade mode /dev/ttyACM3"));
    EXPECT_THAT(errorText.text(), ::testing::HasSubstr("vardex: the run was asked to end before the upgrade of these "
                                                       "manikins started, so they were not touched: the manikin "
                                                       "SN00000001 on /dev/ttyACM3; run vardex again"));
}

// Without --silent, or with --reboot, --parallel changes nothing.
TEST_F(ParallelPass, ChangesNothingWithoutSilentOrWithReboot) {
    // The parallel flag in these modes is overwritten below; what counts is silent and reboot. The
    // first mode is interactive, the second a silent restart.
    for (const RunOptions& mode : {RunOptions{.parallel = true}, RunOptions{.silent = true, .reboot = true}}) {
        std::vector<std::string> withoutIt;
        for (const bool parallelSwitch : {false, true}) {
            log.clear();
            report = ResultReport();
            connected({older(kAdult)});
            person.selections = {0};
            RunOptions options = mode;
            options.parallel = parallelSwitch;
            run(options);
            // The round without the switch runs first and records the log that the round with it
            // must match.
            if (!parallelSwitch) withoutIt = log;
        }
        EXPECT_EQ(log, withoutIt);
        EXPECT_FALSE(happened(log, "alongside /dev/ttyACM0"));
    }
}

}  // namespace
}  // namespace vardex
