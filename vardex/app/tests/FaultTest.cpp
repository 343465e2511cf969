// The installed program when the main-board side goes wrong: a boot loader unplugged in
// the middle of a write, a DFU error on a data block, a damaged firmware file, and a
// silent pass over eight manikins of every kind. Each run ends with its result code and
// a whole report file, and every manikin ends where it belongs: back on its port with the
// new firmware, untouched, or in its boot loader for an operator to rescue.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "InstalledVardex.h"
#include "bench/compose/bench.hpp"
#include "vardex/app/ManikinCollection.h"

namespace vardex {
namespace {

using namespace vardex::testing;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

constexpr const char* kAdultFamily = "Vivax Adult Trax (legacy)";
constexpr const char* kBabyFamily = "Vivax Baby Trax (legacy)";
constexpr const char* kCurrentFamily = "Vivax Adult/Junior/Baby Trax";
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

std::string resultText(int code) {
    static const std::map<int, std::string> texts{
        {0, "Upgrade success"},   {2, "ERROR: Upgrade failed"},
        {3, "Upgrade cancelled"}, {4, "Upgrade not needed"},
        {5, "Info request"},      {7, "Supervised upgrade needed (Manikin in DFU mode)"}};
    return texts.at(code);
}

Json legacy(int model, int variant, const std::string& serial, const std::string& version, Json dfu = Json::object()) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0007"}}},
            {"manikin", {{"model", model}, {"variant", variant}, {"version", version}, {"serial", serial}}},
            {"dfu", std::move(dfu)}};
}

// Node 2 runs application 42.
Json currentGeneration(const std::string& serial, const std::string& version, const std::string& nodeVersion) {
    return {{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}},
            {"manikin", {{"model", 18}, {"variant", 43}, {"version", version}, {"serial", serial}}},
            {"nodes", Json::array({{{"nodeId", 2},
                                    {"extendedId", "0x1234"},
                                    {"uniqueId", "0x0000AABBCCDD"},
                                    {"window", 120},
                                    {"config", {{"4", 42}, {"8", 7}}},
                                    {"versions", {{"2", nodeVersion}, {"3", "1.0.0"}}}}})}};
}

// One manikin's object in the report.
struct Listed {
    Listed(std::string type_, int variant_, std::string serial_, std::string version_, int result_,
           std::vector<std::string> canInfo_ = {}, std::vector<std::string> canOperations_ = {})
        : type(std::move(type_)),
          variant(variant_),
          serial(std::move(serial_)),
          version(std::move(version_)),
          result(result_),
          canInfo(std::move(canInfo_)),
          canOperations(std::move(canOperations_)) {}

    std::string type;
    int variant;
    std::string serial;
    std::string version;
    int result;
    std::vector<std::string> canInfo;
    std::vector<std::string> canOperations;
};

std::string quoted(const std::string& text) {
    return "\"" + replaceAll(replaceAll(replaceAll(text, "\\", "\\\\"), "\"", "\\\""), "\t", "\\t") + "\"";
}

std::string textArray(const std::vector<std::string>& lines, const std::string& indent) {
    if (lines.empty()) return "[]";
    std::string text = "[\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += indent + "  " + quoted(lines[i]) + (i + 1 < lines.size() ? ",\n" : "\n");
    }
    return text + indent + "]";
}

std::string listedText(const Listed& manikin) {
    static const std::map<int, std::pair<std::string, std::string>> variants{{40, {"Vivax Adult (Legacy)", "2.0.0.5"}},
                                                                             {41, {"Vivax Baby (Legacy)", "2.1.0.6"}},
                                                                             {43, {"Vivax Junior", "3.1.0.1234"}}};
    const bool needed = std::any_of(manikin.canInfo.begin(), manikin.canInfo.end(),
                                    [](const std::string& line) { return line.find("Expect=") != std::string::npos; });
    return filled(R"x(    {
      "Type": "{TYPE}",
      "Variant_ID": {
        "Value": {VARIANT},
        "Description": "{VARIANT_TEXT}"
      },
      "SerialNumber": "{SERIAL}",
      "Firmware_Version_Current": "{VERSION}",
      "Firmware_Version_Expected": "{EXPECTED}",
      "Compression_Count": 1000,
      "Ventilation_Count": 500,
      "CAN_Module_Info": {INFO},
      "CAN_Modules_Update_Needed": {NEEDED},
      "CAN_Module_Operations": {OPERATIONS},
      "Manikin_Result": {
        "Value": {RESULT},
        "Description": "{RESULT_TEXT}"
      }
    })x",
                  {{"TYPE", manikin.type},
                   {"VARIANT", std::to_string(manikin.variant)},
                   {"VARIANT_TEXT", variants.at(manikin.variant).first},
                   {"SERIAL", manikin.serial},
                   {"VERSION", manikin.version},
                   {"EXPECTED", variants.at(manikin.variant).second},
                   {"INFO", textArray(manikin.canInfo, "      ")},
                   {"NEEDED", needed ? "true" : "false"},
                   {"OPERATIONS", textArray(manikin.canOperations, "      ")},
                   {"RESULT", std::to_string(manikin.result)},
                   {"RESULT_TEXT", resultText(manikin.result)}});
}

// The whole log file of a run given these arguments.
std::string report(const std::vector<std::string>& commands, const std::vector<Listed>& manikins, int result,
                   int inDfu = 0) {
    std::string listedCommands;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        listedCommands += "    " + quoted(commands[i]) + (i + 1 < commands.size() ? ",\n" : "\n");
    }
    std::string listed;
    for (std::size_t i = 0; i < manikins.size(); ++i) {
        listed += listedText(manikins[i]) + (i + 1 < manikins.size() ? ",\n" : "\n");
    }
    return logText(filled(R"x({
  "Commands": [
{COMMANDS}  ],
  "Manikins": {MANIKINS},
  "ManikinsInDfU": {
    "Count": {DFU}
  },
  "ManikinsOccupied": {
    "Count": 0
  },
  "Application_Result": {
    "Value": {RESULT},
    "Description": "{TEXT}"
  }
}
)x",
                          {{"COMMANDS", listedCommands},
                           {"MANIKINS", manikins.empty() ? "[]" : "[\n" + listed + "  ]"},
                           {"DFU", std::to_string(inDfu)},
                           {"RESULT", std::to_string(result)},
                           {"TEXT", resultText(result)}}));
}

std::string report(const std::string& command, const std::vector<Listed>& manikins, int result, int inDfu = 0) {
    return report(std::vector<std::string>{command}, manikins, result, inDfu);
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

class VardexFaults : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {"VARDEX_SYSFS", "VARDEX_DEVDIR", "VARDEX_USB_BUS"}) ::unsetenv(name);
    }

    void start(const Json& manikins) {
        auto started = bench::Bench::start(Json{{"manikins", manikins}});
        ASSERT_TRUE(started) << started.error().message;
        bench_ = std::move(*started);
        vardex_.useRoots(bench_->environment());
        vardex_.writeMainBoardFiles();
    }

    // What standard error holds before anything else: one line per argument.
    std::string argumentLines(const std::string& command) const {
        return "  0 : " + (installedPrefix() / "bin" / "vardex").string() + "\n  1 : " + command + "\n";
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

    // The values of nodeflash's two head lines.
    std::pair<std::string, std::string> nodeflashHead() const {
        std::map<std::string, std::string> values = vardex_.nodeflashHeadValues();
        return {values["HEAD1"], values["HEAD2"]};
    }

    InstalledVardex vardex_;
    std::unique_ptr<bench::Bench> bench_;
};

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
        ASSERT_NO_FATAL_FAILURE(
            start(Json::array({legacy(16, 40, "A000000001", "1.0.0.1", {{"faults", fault.faults}})})));
        const VardexRun run = vardex_.run({"--silent"});
        EXPECT_EQ(run.status, fault.status) << run.err;
        EXPECT_EQ(run.report,
                  report("--silent", {{kAdultFamily, 40, "A000000001", "1.0.0.1", fault.status}}, fault.status));
        std::string errors = argumentLines("--silent") + kUpgradeWindow;
        for (const std::string& part : fault.errors) errors += part;
        if (fault.status == 2) {
            errors += rescueLine(0, "adult.dfu") +
                      upgradeFailedNotice(run, mainBoardNotWritten("A000000001", vardex_.port("ttyACM0")));
        }
        // The percentage at which the window noticed the failure depends on its timer.
        const std::regex percent(R"(Percent: \d+%)");
        EXPECT_EQ(std::regex_replace(run.err, percent, "Percent: {PERCENT}%"), errors);
        EXPECT_THAT(run.out, HasSubstr(std::string(fault.barText) + "\n"));

        if (fault.status == 0) {
            EXPECT_THAT(run.out, HasSubstr("Mankin software successfully updated!\n"));
            // Back on its port with the new firmware.
            EXPECT_EQ(versionsOnPorts(1), (std::map<std::string, std::string>{{"A000000001", "2.0.0.5"}}));
        } else {
            // Still in its boot loader: a silent run leaves it to an operator.
            EXPECT_TRUE(eventually([&] { return fs::exists(bootLoaderSocket(0)); }));
            const VardexRun next = vardex_.run({"--silent"});
            EXPECT_EQ(next.status, 7) << next.err;
            EXPECT_EQ(next.report, report("--silent", {}, 7, 1));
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
    const std::vector<std::string> switches{"--silent", "--verify"};
    for (const BootLoaderFault& fault : cases) {
        SCOPED_TRACE(fault.name);
        ASSERT_NO_FATAL_FAILURE(
            start(Json::array({legacy(16, 40, "A000000001", "1.0.0.1", {{"faults", fault.faults}})})));
        const VardexRun run = vardex_.run(switches);
        EXPECT_EQ(run.status, fault.status) << run.err;
        EXPECT_EQ(run.report,
                  report(switches, {{kAdultFamily, 40, "A000000001", "1.0.0.1", fault.status}}, fault.status));
        std::string errors = "  0 : " + (installedPrefix() / "bin" / "vardex").string() +
                             "\n  1 : --silent\n  2 : --verify\n" + kUpgradeWindow;
        for (const std::string& part : fault.errors) errors += part;
        if (fault.status == 2) {
            errors += rescueLine(0, "adult.dfu") +
                      upgradeFailedNotice(run, mainBoardNotWritten("A000000001", vardex_.port("ttyACM0")));
        }
        const std::regex percent(R"(Percent: \d+%)");
        EXPECT_EQ(std::regex_replace(run.err, percent, "Percent: {PERCENT}%"), errors);
        EXPECT_THAT(run.out, HasSubstr(std::string(fault.barText) + "\n"));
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

// A firmware file that cannot be read whole is refused before the manikin is touched:
// it never leaves its serial port, so nothing is erased, and standard error names the
// file. Once the file is mended, the next run upgrades the manikin.
// SIGTERM (an installer's time-out) while the boot loader erases: the run stops the write,
// writes its whole report with the manikin failed, says where the manikin was left and ends
// well within 10 s, its run lock held until then.
TEST_F(VardexFaults, ASignalDuringTheMainBoardUpgradeEndsTheRunInOrder) {
    ASSERT_NO_FATAL_FAILURE(start(Json::array({legacy(16, 40, "A000000001", "1.0.0.1", {{"erasePollMs", 3000}})})));
    std::optional<Clock::time_point> signalled;
    const VardexRun run = vardex_.run({"--silent"}, [&](pid_t vardex) {
        if (!signalled && fs::exists(bootLoaderSocket(0))) {
            ::kill(vardex, SIGTERM);
            signalled = Clock::now();
        }
    });
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_LT(Clock::now() - *signalled, std::chrono::seconds(10));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.report, report("--silent", {{kAdultFamily, 40, "A000000001", "1.0.0.1", 2}}, 2));
    EXPECT_EQ(run.err, argumentLines("--silent") + kUpgradeWindow +
                           "vardex: the run was asked to end (SIGTERM) and stopped with \"ERROR: Upgrade failed\" "
                           "(exit code 2). The manikin on " +
                           bench_->portPath(0).string() +
                           " was switched to its boot loader and may wait there (DFU mode): run vardex at the desktop "
                           "to finish its upgrade, or write its image with \"vardexctl dfu-write FILE\". The report "
                           "is in " +
                           run.logPath + ".\n");
}

// An output that nobody reads any more (`vardex --silent | head -c1`) never stops a run.
TEST_F(VardexFaults, AClosedStandardOutputDoesNotStopTheUpgrade) {
    ASSERT_NO_FATAL_FAILURE(start(Json::array({legacy(16, 40, "A000000001", "1.0.0.1")})));
    const VardexRun run = vardex_.run(
        {"--silent"}, {}, {"/bin/bash", "-c", "\"$@\" | head -c1 >/dev/null; exit ${PIPESTATUS[0]}", "bash"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.report, report("--silent", {{kAdultFamily, 40, "A000000001", "1.0.0.1", 0}}, 0));
    EXPECT_EQ(versionsOnPorts(1), (std::map<std::string, std::string>{{"A000000001", "2.0.0.5"}}));
}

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
        ASSERT_NO_FATAL_FAILURE(start(Json::array({legacy(16, 40, "A000000001", "1.0.0.1")})));
        damage.apply(vardex_.work() / "adult.dfu");
        UsbBusWatch bus(bench_->root().usbBus());
        ASSERT_TRUE(bus.watching());

        const VardexRun run = vardex_.run({"--silent"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.report, report("--silent", {{kAdultFamily, 40, "A000000001", "1.0.0.1", 2}}, 2));
        EXPECT_EQ(
            run.err,
            argumentLines("--silent") + "vardex: The firmware file \"adult.dfu\" cannot be used (" + damage.meaning +
                "); the manikin was not touched. Check the file named in the settings file.\n" +
                upgradeFailedNotice(run,
                                    "the firmware file \"adult.dfu\" named for the manikin "
                                    "A000000001 on " +
                                        vardex_.port("ttyACM0") + " cannot be used (the message above says why)"));
        // Two port scans and nothing else: the upgrade window never opened.
        EXPECT_EQ(run.out, "\nNumber of values: 1\n\nNumber of values: 1\n");
        EXPECT_EQ(bus.appeared(), std::vector<std::string>{});
        EXPECT_EQ(versionsOnPorts(1), (std::map<std::string, std::string>{{"A000000001", "1.0.0.1"}}));

        writeMainBoardFirmware(vardex_.work() / "adult.dfu", "2.0.0.5");
        const VardexRun mended = vardex_.run({"--silent"});
        EXPECT_EQ(mended.status, 0) << mended.err;
        EXPECT_EQ(mended.report, report("--silent", {{kAdultFamily, 40, "A000000001", "1.0.0.1", 0}}, 0));
        bench_.reset();
    }
}

// Eight manikins in one silent pass: each is upgraded or left as its version asks, CAN
// modules first, until the seventh fails its main-board write; that ends the pass, so the
// eighth is not touched. The failed one waits in its boot loader, where a silent run
// must leave it to an operator.
TEST_F(VardexFaults, EightManikinsInOneSilentPass) {
    ASSERT_NO_FATAL_FAILURE(start(
        Json::array({legacy(16, 40, "A000000001", "1.0.0.1"), legacy(17, 41, "B000000002", "1.0.0.2"),
                     currentGeneration("C000000003", "3.0.0.1", "2.0.0"), legacy(16, 40, "A000000004", "2.0.0.5"),
                     currentGeneration("C000000005", "3.1.0.1234", "1.0.0"), legacy(17, 41, "B000000006", "2.1.0.6"),
                     legacy(16, 40, "A000000007", "1.0.0.7", {{"faults", {{"errorOnBlock", 5}, {"repeat", true}}}}),
                     legacy(17, 41, "B000000008", "1.0.0.8")})));
    std::ofstream(vardex_.canFirmwareFolder() / "42_application.bin", std::ios::binary)
        << canModuleFirmware(2, "2.0.0");
    const auto [head1, head2] = nodeflashHead();
    const auto canInfo = [&](const std::string& node) {
        return std::vector<std::string>{
            head1, head2, "Detecting modules to upgrade...", "Modules in boot mode: 0", "Modules in app mode: 1", node};
    };
    // A node as new as the file is not mentioned at all.
    std::vector<std::string> nothingToUpdate = canInfo("");
    nothingToUpdate.back() = "Modules updated: 0";
    std::vector<std::string> oneUpdated =
        canInfo("Updating node 2 (Ver. 1.0.0) with 42_application.bin (Ver. 2.0.0)...     Success!");
    oneUpdated.push_back("Modules updated: 1");

    const VardexRun run = vardex_.run({"--silent"});
    EXPECT_EQ(run.status, 2) << run.err;
    const std::vector<Listed> listed{
        {kAdultFamily, 40, "A000000001", "1.0.0.1", 0},
        {kBabyFamily, 41, "B000000002", "1.0.0.2", 0},
        {kCurrentFamily, 43, "C000000003", "3.0.0.1", 0, canInfo("Node=2\tAppId=42\tVer=2.0.0"), nothingToUpdate},
        {kAdultFamily, 40, "A000000004", "2.0.0.5", 4},
        {kCurrentFamily, 43, "C000000005", "3.1.0.1234", 0, canInfo("Node=2\tAppId=42\tVer=1.0.0\tExpect=2.0.0"),
         oneUpdated},
        {kBabyFamily, 41, "B000000006", "2.1.0.6", 4},
        {kAdultFamily, 40, "A000000007", "1.0.0.7", 2},
        {kBabyFamily, 41, "B000000008", "1.0.0.8", 3},
    };
    EXPECT_EQ(run.report, report("--silent", listed, 2));
    const std::regex percent(R"(Percent: \d+%)");
    EXPECT_EQ(std::regex_replace(run.err, percent, "Percent: {PERCENT}%"),
              argumentLines("--silent") + kCanWait + kCanWait + kUpgradeWindow + kUpgradeWindow + kCanWait +
                  kUpgradeWindow + kCanWait + kUpgradeWindow + kUpgradeWindow + kWriteErrorReport + kWriteErrorReport +
                  kWriteErrorReport + kWriteErrorReport + kGaveUp + rescueLine(6, "adult.dfu") +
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
    EXPECT_EQ(next.report, report("--silent", {}, 7, 1));
}

}  // namespace
}  // namespace vardex
