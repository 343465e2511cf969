// The installed programs when the CAN side fails in the middle of its work: a node that stops
// answering during its download, and a cmd-busmate killed while it holds the bus. Every run
// ends with its documented outcome in a whole report, and the next run repairs the manikin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/ExpectedReport.h"
#include "vardex/testing/FirmwareFiles.h"
#include "vardex/testing/InstalledVardex.h"
#include "vardex/testing/StartedProgram.h"

namespace vardex {
namespace {

using namespace vardex::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// The parent of a process, from /proc; 0 when it is gone.
pid_t parentOf(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

bool descendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 4 && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == ancestor) return true;
    }
    return false;
}

// The processes that hold an flock on the file, as the kernel lists them in /proc/locks.
std::vector<pid_t> flockHolders(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    const std::string inode = std::string(1, ':').append(std::to_string(info.st_ino));
    std::vector<pid_t> holders;
    std::istringstream lines(fileText("/proc/locks"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, device;
        pid_t pid = 0;
        fields >> number >> kind;
        if (kind == "->")
            fields >> kind;  // a waiter, not a holder
        else if (kind == "FLOCK" && fields >> advisory >> access >> pid >> device && device.size() > inode.size() &&
                 device.ends_with(inode)) {
            holders.push_back(pid);
        }
    }
    return holders;
}

const fs::path kSerialLockFile = "/dev/shm/vardex-configserial.lock";
const fs::path kBusLockFile = "/dev/shm/vardex-configcan.lock";

// Node 2 runs application 42 at version 1.0.0 (library 7, for which no file exists).
Json currentGenerationManikin(const std::string& mode, const Json& faults = Json::object()) {
    Json node = canNode("1.0.0");
    node["mode"] = mode;
    node["faults"] = faults;
    Json manikin = currentGeneration("C000000003", "3.0.0.1", node);
    manikin["usb"]["serial"] = "SIM0003";
    return manikin;
}

// The update that repairs the manikin: the node in its boot loader gets the file, returns to
// its application, then the main board is written.
const std::vector<std::string> kRepairingOperations{
    "Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Success!", "Modules updated: 1"};

// The update that breaks off: nodeflash says why and that the node may wait in its boot loader.
const std::vector<std::string> kBrokenOffOperations{
    "Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Failed to update!",
    "Error: node 2 was not updated with 42_application.bin: the download was not completed; check that the manikin "
    "is connected and switched on, then run vardex again",
    "Error: node 2 did not confirm its return to its application and may be left in its boot loader; check that the "
    "manikin is connected and switched on, then run vardex again",
    "Modules updated: 0"};

const char* kCanWindow =
    "Window: Updating or checking CAN modules...Please wait... (This might take up to 2 minutes)\n";

class CanFaults : public ::testing::Test {
protected:
    void start(const Json& manikin) {
        bench_ = startBench(Json::array({manikin}));
        ASSERT_TRUE(bench_);
        vardex_.useRoots(bench_->environment());
        ASSERT_TRUE(writeMainBoardFirmware(vardex_.work() / "current.dfu", {.version = "3.1.0.1234", .size = 40000}));
        vardex_.writeSettings("MkII=current.dfu\nMkIIVER=3.1.0.1234\n");
        InstalledVardex::installCanModuleFirmware("42_application.bin", firmware_);
    }

    // vardex --silent as an installer runs it; `meanwhile` as for InstalledVardex::run.
    VardexRun runSilent(const std::function<void(pid_t)>& meanwhile = {}) {
        return vardex_.run({"--silent"}, meanwhile);
    }

    // The report of the one manikin, whose CAN node nodeflash found in its boot loader or in
    // its application.
    std::string expectedRunReport(int boot, int app, const std::vector<std::string>& operations, int result) const {
        const NodeflashHead head = vardex_.nodeflashHead();
        return expectedReport(
            {.commands = {"--silent"},
             .manikins = {{43, "C000000003", "3.0.0.1", result,
                           nodeflashOutput(head, boot, app, {"Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0"}),
                           nodeflashOutput(head, boot, app, operations)}},
             .result = result});
    }

    // The debugger trace, then the windows a silent run names: the CAN-module wait window for
    // the listing and for the update, and the upgrade window when the main board is written.
    static std::string standardError(bool mainBoardWritten) {
        return InstalledVardex::argumentLines({"--silent"}) + kCanWindow + kCanWindow +
               (mainBoardWritten ? "Window: Manikin Update Tool\n" : "");
    }

    bench::NodeState node() const {
        const auto state = bench_->node(0, 0);
        EXPECT_TRUE(state);
        return state.value_or(bench::NodeState{});
    }

    // The repair run: it finds the manikin on its port with its old main-board version (a
    // failed CAN update leaves the main board alone), brings the node back to its application
    // with the file, then writes the main board.
    void expectRepairedByTheNextRun(const std::function<void(pid_t)>& meanwhile = {}) {
        const VardexRun repair = runSilent(meanwhile);
        EXPECT_EQ(repair.status, 0) << repair.err;
        EXPECT_EQ(repair.report, expectedRunReport(1, 0, kRepairingOperations, 0));
        EXPECT_EQ(repair.err, standardError(true));
        EXPECT_THAT(repair.out, HasSubstr("Mankin software successfully updated!\n"));
        const bench::NodeState repaired = node();
        EXPECT_EQ(repaired.mode, bench::NodeMode::Application);
        EXPECT_EQ(repaired.versions.at(2), "2.0.0");
        ASSERT_EQ(repaired.images.count(2), 1u);
        EXPECT_EQ(std::string(repaired.images.at(2).begin(), repaired.images.at(2).end()), firmware_);
    }

    const std::string firmware_ = canModuleFirmware(2, "2.0.0");
    InstalledVardex vardex_;
    std::unique_ptr<bench::Bench> bench_;
};

// The node takes 600 of the file's 1238 bytes and falls silent: the upgrade fails with
// nodeflash's reasons in the CAN output, the main board is not touched and the node waits in
// its boot loader. Once it answers again, the next run finishes the job.
TEST_F(CanFaults, NodeThatFallsSilentDuringItsDownload) {
    start(currentGenerationManikin("application", {{"silentAfterBytes", 600}}));

    const VardexRun failed = runSilent();
    EXPECT_EQ(failed.status, 2) << failed.err;
    EXPECT_EQ(failed.report, expectedRunReport(0, 1, kBrokenOffOperations, 2));
    EXPECT_EQ(failed.err, standardError(false) +
                              upgradeFailedNotice(failed, canUpdateFailed("C000000003", vardex_.port("ttyACM0"))));
    const bench::NodeState stuck = node();
    EXPECT_EQ(stuck.mode, bench::NodeMode::BootLoader);
    EXPECT_EQ(stuck.images.count(2), 0u);
    EXPECT_EQ(stuck.versions.at(2), "1.0.0");

    ASSERT_TRUE(bench_->withNode(0, 0, [](bench::CanNode& n) { n.faults().silent = false; }));
    expectRepairedByTheNextRun();
}

// SIGTERM while nodeflash writes a node: nodeflash and its tool are stopped and hold nothing
// afterwards, the main board is left alone, and the run ends 2 within 10 s with its report.
TEST_F(CanFaults, ASignalDuringTheCanUpdateStopsNodeflashAndEndsTheRun) {
    start(currentGenerationManikin("application"));
    InstalledVardex::installCanModuleFirmware("42_application.bin", canModuleFirmware(2, "2.0.0", 60000));
    std::optional<Clock::time_point> signalled;
    // The run's own lock holders: the lock files are shared with every run on the machine,
    // tests running beside this one included.
    std::set<pid_t> holdersOfThisRun;
    const VardexRun run = runSilent([&](pid_t vardex) {
        if (signalled) return;
        for (const fs::path& lockFile : {kSerialLockFile, kBusLockFile}) {
            for (const pid_t holder : flockHolders(lockFile)) {
                if (descendsFrom(holder, vardex)) holdersOfThisRun.insert(holder);
            }
        }
        const bench::NodeState state = node();
        const auto dataFrames = std::count_if(state.requests.begin(), state.requests.end(),
                                              [](const bench::CanFrame& frame) { return frame.data[0] == 0x12; });
        if (dataFrames >= 50) {
            ::kill(vardex, SIGTERM);
            signalled = Clock::now();
        }
    });
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_LT(Clock::now() - *signalled, 10s);
    EXPECT_EQ(run.status, 2) << run.err;
    const Json report = Json::parse(run.report);
    EXPECT_EQ(report["Application_Result"]["Value"], 2);
    EXPECT_EQ(report["Manikins"][0]["Manikin_Result"]["Value"], 2);
    EXPECT_EQ(report["Manikins"][0]["CAN_Module_Operations"].back(),
              "vardex: the CAN-module updater was stopped because the run was interrupted");
    EXPECT_THAT(run.err, ::testing::EndsWith(
                             "vardex: the run was asked to end (SIGTERM) and stopped with \"ERROR: Upgrade failed\" "
                             "(exit code 2). The manikin on " +
                             bench_->portPath(0).string() +
                             " was stopped during its CAN-module update and keeps its main-board firmware: run vardex "
                             "again to finish it. The report is in " +
                             run.logPath + ".\n"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Window: Manikin Update Tool")));
    ASSERT_THAT(holdersOfThisRun, ::testing::Not(::testing::IsEmpty()));
    for (const fs::path& lockFile : {kSerialLockFile, kBusLockFile}) {
        for (const pid_t holder : flockHolders(lockFile)) {
            EXPECT_EQ(holdersOfThisRun.count(holder), 0u) << "process " << holder << " still holds " << lockFile;
        }
    }
}

// A tool killed while it holds both locks and a node in the middle of a download. The kernel
// gives its lock files back at once, so nodeflash removes the semaphores it left taken: the
// next run's tool starts talking as soon as it has the lock file, without waiting out the 5 s
// in which a semaphore left taken is given up by a holder that died.
TEST_F(CanFaults, ToolKilledInTheMiddleOfADownload) {
    start(currentGenerationManikin("boot"));
    const fs::path scratch = vardex_.temporary().parent_path();
    std::ofstream(scratch / "large.bin", std::ios::binary) << canModuleFirmware(2, "9.0.0", 60000);
    const fs::path tool = vardex_.libraryFolder() / "nodeflash" / "cmd-busmate" / "bin" / "cmd-busmate";
    StartedProgram download({.argv = {tool.string(), "-u" + (scratch / "large.bin").string(), "-n2", "--loadmodule=2",
                                      "--port=" + bench_->portPath(0).string()},
                             .folder = scratch,
                             .outputs = scratch / "download"});
    ASSERT_GT(download.pid(), 0);
    const auto dataFrames = [&] {
        const bench::NodeState state = node();
        return std::count_if(state.requests.begin(), state.requests.end(),
                             [](const bench::CanFrame& frame) { return frame.data[0] == 0x12; });
    };
    const Clock::time_point deadline = Clock::now() + 60s;
    while (dataFrames() < 200 && download.running() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_GE(dataFrames(), 200) << "the download did not get going: " << download.err();
    // It dies holding the serial port lock and the bus lock.
    const auto holds = [&](const fs::path& lockFile) {
        const std::vector<pid_t> holders = flockHolders(lockFile);
        return std::find(holders.begin(), holders.end(), download.pid()) != holders.end();
    };
    EXPECT_TRUE(holds(kSerialLockFile));
    EXPECT_TRUE(holds(kBusLockFile));
    download.signal(SIGKILL);
    ASSERT_EQ(download.waitUntil(Clock::now() + 10s), -1);
    ASSERT_TRUE(WIFSIGNALED(download.status()) && WTERMSIG(download.status()) == SIGKILL);
    EXPECT_EQ(node().mode, bench::NodeMode::BootLoader);

    // From the moment a tool of this run holds the serial lock file to its first frame on the
    // bus. Other programs holding the locks meanwhile (tests running beside this one) delay
    // only the taking of the lock file, which is outside this span.
    const std::size_t heardBefore = node().requests.size();
    std::optional<Clock::time_point> lockTaken;
    std::optional<Clock::time_point> firstFrame;
    const auto watch = [&](pid_t vardex) {
        if (firstFrame) return;
        if (!lockTaken) {
            for (const pid_t holder : flockHolders(kSerialLockFile)) {
                if (fileText("/proc/" + std::to_string(holder) + "/comm") == "cmd-busmate\n" &&
                    descendsFrom(holder, vardex)) {
                    lockTaken = Clock::now();
                }
            }
        }
        if (node().requests.size() > heardBefore) firstFrame = Clock::now();
    };
    expectRepairedByTheNextRun(watch);
    ASSERT_TRUE(lockTaken && firstFrame);
    EXPECT_LT(*firstFrame - *lockTaken, 4s) << "the tool waited out a semaphore left by the killed one";
}

}  // namespace
}  // namespace vardex
