// The installed program when the main-board side goes wrong: a boot loader unplugged in
// the middle of a write, a DFU error on a data block, a damaged firmware file, and a
// silent pass over eight manikins of every kind. Each run ends with its result code and
// a whole report file, and every manikin ends where it belongs: back on its port with the
// new firmware, untouched, or in its boot loader for an operator to rescue.
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vardex/app/ManikinCollection.h"
#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/ExpectedReport.h"
#include "vardex/testing/FirmwareFiles.h"
#include "vardex/testing/InstalledVardex.h"
#include "vardex/testing/StartedProgram.h"

namespace vardex {
namespace {

using namespace vardex::testing;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr const char* kUpgradeWindow = "Window: Manikin Update Tool\n";
constexpr const char* kCanWait =
    "Window: Updating or checking CAN modules...Please wait... (This might take up to 2 minutes)\n";
constexpr const char* kGaveUp =
    "vardex: the main board upgrade did not complete: every attempt failed (see the reports above)\n";
// The same when no attempt printed a report (the boot loader left the bus each time).
constexpr const char* kGaveUpUnreported = "vardex: the main board upgrade did not complete: every attempt failed\n";

// The error report of a data block that the boot loader answered with errWRITE (block 5,
// the fourth block of 2048 bytes after the address was set).
constexpr const char* kWriteErrorReport =
    "Target: 00\n"
    "Error Code: DFU error\n"
    "Operation: UPGRADE\n"
    "TransferSize: 2048\n"
    "DFU State: STATE_DFU_ERROR\n"
    "DFU Status: STATUS_errWRITE\n"
    "Request: Get Status Request. \n"
    "CurrentNBlock: 0x0005\n"
    "CurrentLength: 0x0800\n"
    "Percent: {PERCENT}%\n";

// The percentage at which the window noticed a failure depends on its timer.
std::string withoutPercentages(const std::string& errors) {
    static const std::regex percent(R"(Percent: \d+%)");
    return std::regex_replace(errors, percent, "Percent: {PERCENT}%");
}

// The one adult manikin most of these runs list.
ExpectedRun adultRun(const std::vector<std::string>& switches, int result) {
    return {.commands = switches, .manikins = {{40, "A000000001", "1.0.0.1", result}}, .result = result};
}

// Notes every device that appears on the USB bus: a manikin that never showed up there
// never left its serial port, so nothing of its flash was touched.
class UsbBusWatch {
public:
    explicit UsbBusWatch(const fs::path& bus) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) watching_ = ::inotify_add_watch(fd_, bus.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    }
    ~UsbBusWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    UsbBusWatch(const UsbBusWatch&) = delete;
    UsbBusWatch& operator=(const UsbBusWatch&) = delete;

    bool watching() const { return watching_; }
    std::vector<std::string> appeared() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof(buffer));
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names_.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names_;
    }

private:
    int fd_;
    bool watching_ = false;
    std::vector<std::string> names_;
};

// Waits, bounded, for a condition that the bench brings about within about a second.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A legacy adult manikin whose boot loader misbehaves during the silent upgrade.
struct BootLoaderFault {
    const char* name;
    Json faults;
    int status;
    // Standard error after the argument lines; {PERCENT} stands for what varies.
    std::vector<std::string> errors;
    // The window shows this on its bar (standard output in a silent run).
    const char* barText;
};

class VardexFaults : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {"VARDEX_SYSFS", "VARDEX_DEVDIR", "VARDEX_USB_BUS"}) ::unsetenv(name);
    }

    void start(const Json& manikins) {
        bench_ = startBench(manikins);
        ASSERT_TRUE(bench_);
        vardex_.useRoots(bench_->environment());
        ASSERT_TRUE(vardex_.writeMainBoardFiles());
    }

    // What a run that gave up says about manikin k, left in its boot loader.
    std::string rescueLine(std::size_t manikin, const char* file) const {
        const std::string port = "1-" + std::to_string(manikin + 1);
        return "vardex: the manikin switched from " + bench_->portPath(manikin).string() +
               " waits in its boot loader on USB port " + port +
               " without complete firmware; rescue it with: vardexctl dfu-write " +
               (vardex_.work() / file).lexically_normal().string() + " --port " + port +
               " (or run vardex at the desktop, without switches, and choose the manikin's type)\n";
    }

    fs::path bootLoaderSocket(std::size_t manikin) const {
        return bench_->root().usbBus() / ("1-" + std::to_string(manikin + 1) + ".sock");
    }

    // Serial number to firmware version of the manikins on their serial ports, once the
    // expected number of them answers.
    std::map<std::string, std::string> versionsOnPorts(std::size_t expected) {
        for (const auto& [name, value] : bench_->environment()) ::setenv(name.c_str(), value.c_str(), 1);
        std::map<std::string, std::string> versions;
        eventually([&] {
            SerialPortManikins manikins;
            manikins.discoverPorts();
            manikins.identifyManikins();
            versions.clear();
            for (const ManikinInfo& manikin : manikins.manikins())
                versions[manikin.serialNumber] = manikin.firmwareVersion;
            return versions.size() == expected;
        });
        return versions;
    }

    // The silent upgrade of one legacy adult manikin whose boot loader has the case's
    // faults: its outcome, its whole report and its whole standard error. The bench is left
    // running for the caller's checks of where the manikin ended.
    VardexRun expectSilentUpgrade(const std::vector<std::string>& switches, const BootLoaderFault& fault) {
        start(Json::array({withBootLoaderFaults(legacyAdult("A000000001", "1.0.0.1"), fault.faults)}));
        if (!bench_) return {};
        const VardexRun run = vardex_.run(switches);
        EXPECT_EQ(run.status, fault.status) << run.err;
        EXPECT_EQ(run.report, expectedReport(adultRun(switches, fault.status)));
        std::string errors = InstalledVardex::argumentLines(switches) + kUpgradeWindow;
        for (const std::string& part : fault.errors) errors += part;
        if (fault.status == 2) {
            errors += rescueLine(0, "adult.dfu") +
                      upgradeFailedNotice(run, mainBoardNotWritten("A000000001", vardex_.port("ttyACM0")));
        }
        EXPECT_EQ(withoutPercentages(run.err), errors);
        EXPECT_THAT(run.out, HasSubstr(std::string(fault.barText) + "\n"));
        return run;
    }

    InstalledVardex vardex_;
    std::unique_ptr<bench::Bench> bench_;
};

// An unplugged boot loader that comes back, and a failed block, are retried by the window
// until the image is in; one that fails every attempt ends the run as failed after the
// third retry, and the manikin waits in its boot loader for an operator.
TEST_F(VardexFaults, TheBootLoaderFailsDuringTheSilentUpgrade) {
    const std::vector<BootLoaderFault> cases{
        {"unplugged during the erase",
         {{"unplugDuringErase", true}, {"returnAfterMs", 300}},
         0,
         {},
         "Manikin unplugged..."},
        {"unplugged during the download",
         {{"unplugDuringDownload", true}, {"returnAfterMs", 300}},
         0,
         {},
         "Manikin unplugged..."},
        {"an error on a data block once",
         {{"errorOnBlock", 5}},
         0,
         {kWriteErrorReport},
         "Manikin : Error Code: DFU error"},
        {"unplugged at every attempt",
         {{"unplugDuringDownload", true}, {"returnAfterMs", 300}, {"times", 4}},
         2,
         {kGaveUpUnreported},
         "Manikin unplugged..."},
        {"an error on a data block at every attempt",
         {{"errorOnBlock", 5}, {"times", 4}},
         2,
         {kWriteErrorReport, kWriteErrorReport, kWriteErrorReport, kWriteErrorReport, kGaveUp},
         "Manikin : Error Code: DFU error"},
    };
    for (const BootLoaderFault& fault : cases) {
        SCOPED_TRACE(fault.name);
        const VardexRun run = expectSilentUpgrade({"--silent"}, fault);
        ASSERT_TRUE(bench_);
        if (fault.status == 0) {
            EXPECT_THAT(run.out, HasSubstr("Mankin software successfully updated!\n"));
            // Back on its port with the new firmware.
            EXPECT_EQ(versionsOnPorts(1), (std::map<std::string, std::string>{{"A000000001", "2.0.0.5"}}));
        } else {
            // Still in its boot loader: a silent run leaves it to an operator.
            EXPECT_TRUE(eventually([&] { return fs::exists(bootLoaderSocket(0)); }));
            const VardexRun next = vardex_.run({"--silent"});
            EXPECT_EQ(next.status, 7) << next.err;
            EXPECT_EQ(next.report, expectedReport({.commands = {"--silent"}, .result = 7, .inDfu = 1}));
        }
        bench_.reset();
    }
}

// --verify reads the written image back before the manikin leaves its boot loader. A
// byte the flash took wrong is reported with its address and the board written again;
// one that is wrong at every attempt ends the run as failed with the manikin left in its
// boot loader, never started on an image that differs.
TEST_F(VardexFaults, TheSilentUpgradeWithVerifyReadsTheImageBack) {
    // The read-back of block 4 (0x08001234) finds the byte the bench's flash inverted.
    const std::string verifyReport =
        "Target: 00\n"
        "Error Code: Verify error at address 0x08001234\n"
        "Operation: UPLOAD\n"
        "TransferSize: 2048\n"
        "DFU State: STATE_DFU_DOWNLOAD_IDLE\n"
        "DFU Status: STATUS_OK\n"
        "Request: Upload Request. \n"
        "CurrentNBlock: 0x0004\n"
        "CurrentLength: 0x0800\n"
        "Percent: {PERCENT}%\n";
    const std::vector<BootLoaderFault> cases{
        {"the image reads back as written", Json::object(), 0, {}, ""},
        {"a byte read back wrong once",
         {{"corruptByteAt", "0x08001234"}},
         0,
         {verifyReport},
         "Manikin : Error Code: Verify error at address 0x08001234"},
        {"a byte read back wrong at every attempt",
         {{"corruptByteAt", "0x08001234"}, {"times", 4}},
         2,
         {verifyReport, verifyReport, verifyReport, verifyReport, kGaveUp},
         "Manikin : Error Code: Verify error at address 0x08001234"},
    };
    for (const BootLoaderFault& fault : cases) {
        SCOPED_TRACE(fault.name);
        const VardexRun run = expectSilentUpgrade({"--silent", "--verify"}, fault);
        ASSERT_TRUE(bench_);
        if (fault.status == 0) {
            EXPECT_THAT(
                run.out,
                HasSubstr("Manikin : Upgrading - Verify Phase (100%)...\nMankin software successfully updated!\n"));
            EXPECT_EQ(versionsOnPorts(1), (std::map<std::string, std::string>{{"A000000001", "2.0.0.5"}}));
        } else {
            EXPECT_THAT(run.out, Not(HasSubstr("Mankin software successfully updated!")));
            EXPECT_TRUE(eventually([&] { return fs::exists(bootLoaderSocket(0)); }));
        }
        bench_.reset();
    }
}

// A signal while the boot loader erases: SIGTERM (an installer's time-out), or Ctrl-C
// pressed two or three times. The run stops the write, writes its whole report with the
// manikin failed, says where the manikin was left and ends well within 10 s, its run lock
// held until then; a signal that comes while it is ending changes nothing of that.
TEST_F(VardexFaults, ASignalDuringTheMainBoardUpgradeEndsTheRunInOrder) {
    struct Signals {
        const char* name;
        std::vector<int> sent;  // 50 ms apart
    };
    const std::vector<Signals> cases{
        {"SIGTERM", {SIGTERM}},
        {"SIGINT", {SIGINT, SIGINT}},
        {"SIGINT", {SIGINT, SIGINT, SIGINT}},
    };
    for (const Signals& signals : cases) {
        SCOPED_TRACE(std::to_string(signals.sent.size()) + " signals");
        ASSERT_NO_FATAL_FAILURE(
            start(Json::array({withBootLoader(legacyAdult("A000000001", "1.0.0.1"), {{"erasePollMs", 3000}})})));
        std::optional<Clock::time_point> signalled;
        const VardexRun run = vardex_.run({"--silent"}, [&](pid_t vardex) {
            if (signalled || !fs::exists(bootLoaderSocket(0))) return;
            signalled = Clock::now();
            for (std::size_t i = 0; i < signals.sent.size(); ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(vardex, signals.sent[i]);
            }
        });
        ASSERT_TRUE(signalled) << run.err;
        EXPECT_LT(Clock::now() - *signalled, std::chrono::seconds(10));
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.report, expectedReport(adultRun({"--silent"}, 2)));
        EXPECT_EQ(run.err, InstalledVardex::argumentLines({"--silent"}) + kUpgradeWindow +
                               "vardex: the run was asked to end (" + signals.name +
                               ") and stopped with \"ERROR: Upgrade failed\" (exit code 2). The manikin on " +
                               bench_->portPath(0).string() +
                               " was switched to its boot loader and may wait there (DFU mode): run vardex at the "
                               "desktop to finish its upgrade, or write its image with \"vardexctl dfu-write FILE\". "
                               "The report is in " +
                               run.logPath + ".\n");
        bench_.reset();
    }
}

// An output that nobody reads any more (`vardex --silent | head -c1`) never stops a run.
TEST_F(VardexFaults, AClosedStandardOutputDoesNotStopTheUpgrade) {
    ASSERT_NO_FATAL_FAILURE(start(Json::array({legacyAdult("A000000001", "1.0.0.1")})));
    const VardexRun run = vardex_.run(
        {"--silent"}, {}, {"/bin/bash", "-c", "\"$@\" | head -c1 >/dev/null; exit ${PIPESTATUS[0]}", "bash"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.report, expectedReport(adultRun({"--silent"}, 0)));
    EXPECT_EQ(versionsOnPorts(1), (std::map<std::string, std::string>{{"A000000001", "2.0.0.5"}}));
}

// A firmware file that cannot be read whole is refused before the manikin is touched:
// it never leaves its serial port, so nothing is erased, and standard error names the
// file. Once the file is mended, the next run upgrades the manikin.
TEST_F(VardexFaults, ADamagedFirmwareFileTouchesNothing) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
        const char* meaning;
    };
    const std::vector<Damage> damages{
        {"cut in half", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); },
         "the firmware file's DFU suffix is missing or damaged"},
        {"a wrong CRC in its suffix",
         [](const fs::path& file) {
             std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
             bytes.seekp(-1, std::ios::end);
             bytes.put('\x5A');
         },
         "the firmware file is damaged: its CRC does not match its contents"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ASSERT_NO_FATAL_FAILURE(start(Json::array({legacyAdult("A000000001", "1.0.0.1")})));
        damage.apply(vardex_.work() / "adult.dfu");
        UsbBusWatch bus(bench_->root().usbBus());
        ASSERT_TRUE(bus.watching());

        const VardexRun run = vardex_.run({"--silent"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.report, expectedReport(adultRun({"--silent"}, 2)));
        EXPECT_EQ(
            run.err,
            InstalledVardex::argumentLines({"--silent"}) + "vardex: The firmware file \"adult.dfu\" cannot be used (" +
                damage.meaning + "); the manikin was not touched. Check the file named in the settings file.\n" +
                upgradeFailedNotice(run,
                                    "the firmware file \"adult.dfu\" named for the manikin "
                                    "A000000001 on " +
                                        vardex_.port("ttyACM0") + " cannot be used (the message above says why)"));
        // Two port scans and nothing else: the upgrade window never opened.
        EXPECT_EQ(run.out, "\nNumber of values: 1\n\nNumber of values: 1\n");
        EXPECT_EQ(bus.appeared(), std::vector<std::string>{});
        EXPECT_EQ(versionsOnPorts(1), (std::map<std::string, std::string>{{"A000000001", "1.0.0.1"}}));

        ASSERT_TRUE(writeMainBoardFirmware(vardex_.work() / "adult.dfu", {.version = "2.0.0.5"}));
        const VardexRun mended = vardex_.run({"--silent"});
        EXPECT_EQ(mended.status, 0) << mended.err;
        EXPECT_EQ(mended.report, expectedReport(adultRun({"--silent"}, 0)));
        bench_.reset();
    }
}

// Eight manikins in one silent pass: each is upgraded or left as its version asks, CAN
// modules first, until the seventh fails its main-board write; that ends the pass, so the
// eighth is not touched. The failed one waits in its boot loader, where a silent run
// must leave it to an operator.
TEST_F(VardexFaults, EightManikinsInOneSilentPass) {
    ASSERT_NO_FATAL_FAILURE(start(Json::array(
        {legacyAdult("A000000001", "1.0.0.1"), legacyBaby("B000000002", "1.0.0.2"),
         currentGeneration("C000000003", "3.0.0.1", canNode("2.0.0")), legacyAdult("A000000004", "2.0.0.5"),
         currentGeneration("C000000005", "3.1.0.1234", canNode("1.0.0")), legacyBaby("B000000006", "2.1.0.6"),
         withBootLoaderFaults(legacyAdult("A000000007", "1.0.0.7"), {{"errorOnBlock", 5}, {"repeat", true}}),
         legacyBaby("B000000008", "1.0.0.8")})));
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0"));
    const NodeflashHead head = vardex_.nodeflashHead();
    const auto canInfo = [&](const std::string& node) { return nodeflashOutput(head, 0, 1, {node}); };
    // A node as new as the file is not mentioned at all.
    const std::vector<std::string> nothingToUpdate = canInfo("Modules updated: 0");
    const std::vector<std::string> oneUpdated = nodeflashOutput(
        head, 0, 1,
        {"Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Success!", "Modules updated: 1"});

    const VardexRun run = vardex_.run({"--silent"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.report,
              expectedReport({.commands = {"--silent"},
                              .manikins = {{40, "A000000001", "1.0.0.1", 0},
                                           {41, "B000000002", "1.0.0.2", 0},
                                           {43, "C000000003", "3.0.0.1", 0, canInfo("Node=2\tAppId=42\tVer=2.0.0"),
                                            nothingToUpdate},
                                           {40, "A000000004", "2.0.0.5", 4},
                                           {43, "C000000005", "3.1.0.1234", 0,
                                            canInfo("Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0"), oneUpdated},
                                           {41, "B000000006", "2.1.0.6", 4},
                                           {40, "A000000007", "1.0.0.7", 2},
                                           {41, "B000000008", "1.0.0.8", 3}},
                              .result = 2}));
    EXPECT_EQ(withoutPercentages(run.err),
              InstalledVardex::argumentLines({"--silent"}) + kCanWait + kCanWait + kUpgradeWindow + kUpgradeWindow +
                  kCanWait + kUpgradeWindow + kCanWait + kUpgradeWindow + kUpgradeWindow + kWriteErrorReport +
                  kWriteErrorReport + kWriteErrorReport + kWriteErrorReport + kGaveUp + rescueLine(6, "adult.dfu") +
                  upgradeFailedNotice(run, mainBoardNotWritten("A000000007", vardex_.port("ttyACM6"))));

    // Every manikin but the failed one is on its port, with the firmware the pass gave it.
    EXPECT_EQ(versionsOnPorts(7), (std::map<std::string, std::string>{{"A000000001", "2.0.0.5"},
                                                                      {"B000000002", "2.1.0.6"},
                                                                      {"C000000003", "3.1.0.1234"},
                                                                      {"A000000004", "2.0.0.5"},
                                                                      {"C000000005", "3.1.0.1234"},
                                                                      {"B000000006", "2.1.0.6"},
                                                                      {"B000000008", "1.0.0.8"}}));
    for (const std::size_t current : {2u, 4u}) {
        const auto node = bench_->node(current, 0);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->images.count(2), current == 4 ? 1u : 0u) << "manikin " << current;
    }
    EXPECT_TRUE(fs::exists(bootLoaderSocket(6)));

    // The next silent run finds a manikin in its boot loader and handles none.
    const VardexRun next = vardex_.run({"--silent"});
    EXPECT_EQ(next.status, 7) << next.err;
    EXPECT_EQ(next.report, expectedReport({.commands = {"--silent"}, .result = 7, .inDfu = 1}));
}

// The parallel pass (--silent --parallel) over a mixed set of eight: legacy and
// current-generation manikins in turn, the CAN node of two current ones out of date, two
// manikins already up to date.
Json mixedSet() {
    return Json::array(
        {legacyAdult("A000000001", "1.0.0.1"), currentGeneration("C000000002", "3.0.0.1", canNode("1.0.0")),
         legacyBaby("B000000003", "1.0.0.3"), currentGeneration("C000000004", "3.1.0.1234", canNode("2.0.0")),
         legacyAdult("A000000005", "1.0.0.5"), currentGeneration("C000000006", "3.1.0.1234", canNode("1.0.0")),
         legacyBaby("B000000007", "1.0.0.7"), legacyAdult("A000000008", "2.0.0.5")});
}

// The mixed set's report once every manikin was upgraded or left as its versions ask: the
// run's outcome is the last manikin's, which was up to date.
ExpectedRun mixedSetRun(const NodeflashHead& head, const std::vector<std::string>& switches) {
    const auto canInfo = [&](const std::string& node) { return nodeflashOutput(head, 0, 1, {node}); };
    const std::vector<std::string> outOfDate = canInfo("Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0");
    const std::vector<std::string> updated = nodeflashOutput(
        head, 0, 1,
        {"Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Success!", "Modules updated: 1"});
    return {.commands = switches,
            .manikins = {{40, "A000000001", "1.0.0.1", 0},
                         {43, "C000000002", "3.0.0.1", 0, outOfDate, updated},
                         {41, "B000000003", "1.0.0.3", 0},
                         {43, "C000000004", "3.1.0.1234", 4, canInfo("Node=2\tAppId=42\tVer=2.0.0")},
                         {40, "A000000005", "1.0.0.5", 0},
                         {43, "C000000006", "3.1.0.1234", 0, outOfDate, updated},
                         {41, "B000000007", "1.0.0.7", 0},
                         {40, "A000000008", "2.0.0.5", 4}},
            .result = 4};
}

// The same report but for the switch that asked for the pipeline.
std::string withoutParallelSwitch(std::string report) {
    const std::string parallelCommand = "\"--silent\",\r\r\n    \"--parallel\"";
    const std::size_t at = report.find(parallelCommand);
    if (at != std::string::npos) report.replace(at, parallelCommand.size(), "\"--silent\"");
    return report;
}

// Every manikin of the mixed set is upgraded or left as the sequential pass does it, CAN
// modules first; every flash and node image ends as that pass leaves it, and the report is
// the sequential pass's, byte for byte, but for the switch.
TEST_F(VardexFaults, TheParallelPassUpdatesTheMixedSetAsTheSequentialPassDoes) {
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0"));
    const NodeflashHead head = vardex_.nodeflashHead();
    const std::map<std::string, std::string> upgraded{{"A000000001", "2.0.0.5"}, {"C000000002", "3.1.0.1234"},
                                                      {"B000000003", "2.1.0.6"}, {"C000000004", "3.1.0.1234"},
                                                      {"A000000005", "2.0.0.5"}, {"C000000006", "3.1.0.1234"},
                                                      {"B000000007", "2.1.0.6"}, {"A000000008", "2.0.0.5"}};
    std::string sequentialReport;
    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"--silent"}, std::vector<std::string>{"--silent", "--parallel"}}) {
        SCOPED_TRACE(switches.back());
        ASSERT_NO_FATAL_FAILURE(start(mixedSet()));
        const VardexRun run = vardex_.run(switches);
        // The last manikin's outcome, as the sequential pass gives it: it was up to date.
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_EQ(run.report, expectedReport(mixedSetRun(head, switches)));
        if (switches.size() == 1) {
            sequentialReport = run.report;
        } else {
            EXPECT_EQ(withoutParallelSwitch(run.report), sequentialReport);
            EXPECT_THAT(run.out, HasSubstr(vardex_.port("ttyACM7") + "  A000000008  Upgrade not needed\n"));
            EXPECT_THAT(run.out, HasSubstr(vardex_.port("ttyACM5") + "  C000000006  Upgrade success\n"));
            EXPECT_THAT(run.err, Not(HasSubstr("vardex: the run ended")));
        }
        EXPECT_EQ(versionsOnPorts(8), upgraded);
        for (const std::size_t current : {1u, 3u, 5u}) {
            const auto node = bench_->node(current, 0);
            ASSERT_TRUE(node);
            EXPECT_EQ(node->images.count(2), current == 3 ? 0u : 1u) << "manikin " << current;
        }
        bench_.reset();
    }
}

// A boot loader fails its erase at every attempt while the next manikin's CAN module is
// updated: that manikin, started already, finishes; the two after it are not started, and
// standard error names them.
TEST_F(VardexFaults, AFailureInTheMiddleOfAParallelPassStartsNoFurtherManikin) {
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0"));
    ASSERT_NO_FATAL_FAILURE(start(Json::array(
        {legacyAdult("A000000001", "1.0.0.1"),
         withBootLoaderFaults(legacyBaby("B000000002", "1.0.0.2"), {{"eraseFailure", true}, {"repeat", true}}),
         currentGeneration("C000000003", "3.0.0.1", canNode("1.0.0")), legacyAdult("A000000004", "1.0.0.4"),
         legacyBaby("B000000005", "1.0.0.5")})));
    const NodeflashHead head = vardex_.nodeflashHead();
    const VardexRun run = vardex_.run({"--silent", "--parallel"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(
        run.report,
        expectedReport({.commands = {"--silent", "--parallel"},
                        .manikins = {{40, "A000000001", "1.0.0.1", 0},
                                     {41, "B000000002", "1.0.0.2", 2},
                                     {43, "C000000003", "3.0.0.1", 0,
                                      nodeflashOutput(head, 0, 1, {"Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0"}),
                                      nodeflashOutput(head, 0, 1,
                                                      {"Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. "
                                                       "2.0.0)...     Success!",
                                                       "Modules updated: 1"})},
                                     {40, "A000000004", "1.0.0.4", 3},
                                     {41, "B000000005", "1.0.0.5", 3}},
                        .result = 2}));
    EXPECT_THAT(run.err, HasSubstr(vardex_.port("ttyACM1") + " B000000002: Error Code: DFU error\n"));
    EXPECT_THAT(run.err, HasSubstr("vardex: a manikin's upgrade failed before the upgrade of these manikins started, "
                                   "so they were not touched: the manikin A000000004 on " +
                                   vardex_.port("ttyACM3") + ", the manikin B000000005 on " + vardex_.port("ttyACM4") +
                                   "; run vardex again to upgrade them\n"));
    EXPECT_THAT(run.err, HasSubstr(rescueLine(1, "baby.dfu")));
    EXPECT_THAT(run.err, ::testing::EndsWith(
                             upgradeFailedNotice(run, mainBoardNotWritten("B000000002", vardex_.port("ttyACM1")))));
    EXPECT_EQ(versionsOnPorts(4), (std::map<std::string, std::string>{{"A000000001", "2.0.0.5"},
                                                                      {"C000000003", "3.1.0.1234"},
                                                                      {"A000000004", "1.0.0.4"},
                                                                      {"B000000005", "1.0.0.5"}}));
    EXPECT_TRUE(fs::exists(bootLoaderSocket(1)));
}

// Three writes at once, one of whose boot loaders leaves the bus in the middle of the
// download and comes back: that one resumes, and every manikin is upgraded.
TEST_F(VardexFaults, AnUnplugDuringOneOfSeveralConcurrentWritesResumes) {
    const Json slowWrite{{"downloadPollMs", 25}};
    Json unplugging = slowWrite;
    unplugging["faults"] = {{"unplugDuringDownload", true}, {"returnAfterMs", 300}};
    ASSERT_NO_FATAL_FAILURE(start(Json::array({withBootLoader(legacyAdult("A000000001", "1.0.0.1"), slowWrite),
                                               withBootLoader(legacyBaby("B000000002", "1.0.0.2"), unplugging),
                                               withBootLoader(legacyAdult("A000000003", "1.0.0.3"), slowWrite)})));
    const VardexRun run = vardex_.run({"--silent", "--parallel"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.report, expectedReport({.commands = {"--silent", "--parallel"},
                                          .manikins = {{40, "A000000001", "1.0.0.1", 0},
                                                       {41, "B000000002", "1.0.0.2", 0},
                                                       {40, "A000000003", "1.0.0.3", 0}},
                                          .result = 0}));
    EXPECT_THAT(run.out, HasSubstr(vardex_.port("ttyACM1") + " B000000002: Manikin unplugged...\n"));
    EXPECT_EQ(versionsOnPorts(3),
              (std::map<std::string, std::string>{
                  {"A000000001", "2.0.0.5"}, {"B000000002", "2.1.0.6"}, {"A000000003", "2.0.0.5"}}));
}

// SIGINT while two main boards are erased and a third manikin's CAN module is updated:
// each ends as a single run ends on a signal, the last manikin is never started, and the
// closing words say where each manikin was left.
TEST_F(VardexFaults, ASignalDuringAParallelPassEndsEveryRunningUpgrade) {
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0"));
    const Json slowErase{{"erasePollMs", 3000}};
    ASSERT_NO_FATAL_FAILURE(start(Json::array({withBootLoader(legacyAdult("A000000001", "1.0.0.1"), slowErase),
                                               withBootLoader(legacyBaby("B000000002", "1.0.0.2"), slowErase),
                                               currentGeneration("C000000003", "3.0.0.1", canNode("1.0.0")),
                                               legacyAdult("A000000004", "1.0.0.4")})));
    std::optional<Clock::time_point> signalled;
    const VardexRun run = vardex_.run({"--silent", "--parallel"}, [&](pid_t vardex) {
        if (!signalled && fs::exists(bootLoaderSocket(0)) && fs::exists(bootLoaderSocket(1))) {
            ::kill(vardex, SIGINT);
            signalled = Clock::now();
        }
    });
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_LT(Clock::now() - *signalled, std::chrono::seconds(10));
    EXPECT_EQ(run.status, 2) << run.err;
    const Json report = Json::parse(run.report);
    std::vector<int> results;
    for (const Json& manikin : report["Manikins"]) results.push_back(manikin["Manikin_Result"]["Value"].get<int>());
    EXPECT_EQ(results, (std::vector<int>{2, 2, 2, 3}));
    EXPECT_EQ(report["Application_Result"]["Value"], 2);
    EXPECT_EQ(report["Manikins"][2]["CAN_Module_Operations"].back(),
              "vardex: the CAN-module updater was stopped because the run was interrupted");
    const std::string switched =
        " was switched to its boot loader and may wait there (DFU mode): run vardex at the "
        "desktop to finish its upgrade, or write its image with \"vardexctl dfu-write FILE\".";
    EXPECT_THAT(run.err, ::testing::EndsWith(
                             "vardex: the run was asked to end (SIGINT) and stopped with \"ERROR: Upgrade failed\" "
                             "(exit code 2). The manikin on " +
                             vardex_.port("ttyACM0") + switched + " The manikin on " + vardex_.port("ttyACM1") +
                             switched + " The manikin on " + vardex_.port("ttyACM2") +
                             " was stopped during its CAN-module update and keeps its main-board firmware: run vardex "
                             "again to finish it. The report is in " +
                             run.logPath + ".\n"));
    EXPECT_THAT(run.err, HasSubstr("vardex: the run was asked to end before the upgrade of these manikins started, so "
                                   "they were not touched: the manikin A000000004 on " +
                                   vardex_.port("ttyACM3")));
}

}  // namespace
}  // namespace vardex
