// The installed programs reaching the bench's boot loader through libusb, as on a PC: the
// device shown by umockdev as the kernel shows a real one, VARDEX_USB_BUS unset. Runs
// under umockdev's preload (umockdev-wrapper), which the programs it starts inherit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "bench/dfu/dfu_personality.h"
#include "bench/usbdev/usb_emulation.hpp"
#include "dfu/dfuse_file.h"
#include "platform/UniqueFd.h"
#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/ExpectedReport.h"
#include "vardex/testing/FirmwareFiles.h"
#include "vardex/testing/InstalledVardex.h"
#include "vardex/testing/StartedProgram.h"

namespace {

using namespace vardex::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Where the boot loader's internal flash starts, as its name in the dfu-util listing at the end
// also shows. The flash comparisons read from here.
constexpr uint32_t kFlashBase = 0x08000000;

// Waits for a condition the emulation reaches by itself (a device shown or gone).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 10s) {
    const auto limit = Clock::now() + within;
    // The condition is tested before the clock, so one that already holds returns at once and it
    // is tried at least once whatever the limit.
    while (!condition()) {
        if (Clock::now() >= limit) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A missing or empty file gives an empty string, so a comparison fails with a readable message
// instead of an exception.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A DNLOAD of block 1 (no data block) from dfuIDLE, which the boot loader refuses, leaving
// it in dfuERROR.
bool refuseOneRequest(const std::filesystem::path& socketPath) {
    // Talks to the boot loader's own socket, one message per request, so neither libusb nor an
    // installed program takes part.
    platform::UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
    // A class request to the interface: request 1 (DNLOAD), value 1 (the block number), interface
    // 0, length 1, then the one data byte. Words are low byte first, hence 1, 0.
    const uint8_t download[9] = {0x21, 1, 1, 0, 0, 0, 1, 0, 0xA5};
    uint8_t answer[16] = {};
    // The refusal is a lone status byte of 1, a stall. Any other answer, or a longer one, makes
    // this false and stops the test before a program runs.
    return ::send(socket.get(), download, sizeof(download), MSG_NOSIGNAL) == 9 &&
           ::recv(socket.get(), answer, sizeof(answer), 0) == 1 && answer[0] == 1;
}

// The output without the progress it samples on a timer ("progress N" and percentages below
// 100 %): which of those appear depends on timing, not on the bus.
std::string withoutSampledProgress(const std::string& output) {
    // `regex_match` needs the whole line to fit. A line ending in " 57%..." is dropped, but one
    // ending in " 100%..." stays: the one or two digits before the percent sign must follow a
    // non-digit, and in 100 they follow the 1. Completed steps are therefore still compared.
    static const std::regex sampled(R"(progress [0-9]+|.*[^0-9]([0-9]|[1-9][0-9])%\)?\.\.\.)");
    std::istringstream lines(output);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, sampled)) kept += line + "\n";
    return kept;
}

// Runs the installed vardexctl against two boot loaders with equal settings, one shown through the
// emulated USB and one on a virtual bus. A test calls `plug` first, since the runs and the flash
// comparisons need both devices.
class UsbPath : public ::testing::Test {
protected:
    // The variable is cleared from the test's own environment because started programs inherit it;
    // `vardexctl` sets it only for a run on the virtual bus. The three folders hold the programs'
    // device root and the two buses, kept apart so that each run meets one boot loader.
    void SetUp() override {
        ::unsetenv("VARDEX_USB_BUS");
        std::filesystem::create_directories(folder_ / "dev" / "shm");
        std::filesystem::create_directories(folder_ / "libusb");
        std::filesystem::create_directories(folder_ / "virtual");
        firmware_ = (folder_ / "main.dfu").string();
        ASSERT_TRUE(
            writeMainBoardFirmware(firmware_, {.version = "6.1.0.3", .size = 100000, .step = 3, .markerAt = 0x400}));
    }

    // Keeps the emulation in the fixture, so the device nodes outlast this call and stay for the
    // programs the test starts.
    void emulate(const std::filesystem::path& busFolder, bench::UsbEmulationOptions options = {}) {
        auto started = bench::UsbEmulation::start(busFolder, options);
        ASSERT_TRUE(started) << started.error().message;
        usb_ = std::move(*started);
    }

    // The same boot loader behind the libusb path and, for comparison, on a virtual bus.
    void plug(const bench::DfuKnobs& knobs) {
        emulate(folder_ / "libusb");
        // Both use port 1-1, so output that names the port can be compared as it stands.
        device_ = std::make_unique<bench::DfuPersonality>((folder_ / "libusb").string(), "1-1", knobs);
        virtual_ = std::make_unique<bench::DfuPersonality>((folder_ / "virtual").string(), "1-1", knobs);
        ASSERT_TRUE(device_->enter([](const std::string&) {}));
        ASSERT_TRUE(virtual_->enter([](const std::string&) {}));
        // The emulation shows the device in its own time, and a program started before the node
        // exists would find nothing.
        ASSERT_TRUE(eventually([this] { return !usb_->deviceNode("1-1").empty(); }));
    }

    // `through` is a command placed before vardexctl in the argument list, for a run under changed
    // privileges.
    ProgramRun vardexctl(const std::vector<std::string>& arguments, bool throughVirtualBus = false,
                         const std::vector<std::string>& through = {}) {
        std::vector<std::string> argv = through;
        argv.push_back((installedPrefix() / "bin" / "vardexctl").string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> environment{{"VARDEX_DEVDIR", (folder_ / "dev").string()}};
        if (throughVirtualBus) environment["VARDEX_USB_BUS"] = (folder_ / "virtual").string();
        // The counter gives each run its own output name (run1, run2), so the second run of a
        // comparison does not overwrite the first.
        return runProgram({.argv = argv,
                           .folder = folder_.path(),
                           .environment = environment,
                           .outputs = folder_ / ("run" + std::to_string(++runs_))});
    }

    // The data of the first element of the first image, read back from the file the programs write
    // from. It is empty when the file cannot be read.
    std::vector<uint8_t> image() const {
        auto file = dfu::readDfuseFile(firmware_);
        return file.ok() ? file->images.at(0).elements.at(0).data : std::vector<uint8_t>{};
    }

    // Both buses give the same outputs, exit status and flash for the same boot loader.
    void expectSameAsOnTheVirtualBus(const bench::DfuKnobs& knobs, const std::vector<std::string>& arguments,
                                     int expectedStatus, bool startInError = false) {
        plug(knobs);
        // Both devices are put in the same state before either run; otherwise the outputs would
        // differ for a reason other than the bus.
        if (startInError) {
            ASSERT_TRUE(refuseOneRequest(folder_ / "libusb" / "1-1.sock"));
            ASSERT_TRUE(refuseOneRequest(folder_ / "virtual" / "1-1.sock"));
        }
        // Each run writes to its own boot loader, so the first leaves nothing behind that the
        // second could meet.
        const ProgramRun onVirtualBus = vardexctl(arguments, true);
        const ProgramRun throughLibusb = vardexctl(arguments);
        // The status is also checked against a fixed value, since two runs failing alike would
        // pass the comparison alone.
        EXPECT_EQ(throughLibusb.status, expectedStatus) << throughLibusb.err;
        EXPECT_EQ(throughLibusb.status, onVirtualBus.status);
        EXPECT_EQ(withoutSampledProgress(throughLibusb.out), withoutSampledProgress(onVirtualBus.out));
        // Errors are compared unfiltered: the sampled progress is removed from standard output
        // only.
        EXPECT_EQ(throughLibusb.err, onVirtualBus.err);
        const size_t size = image().size();
        // Compared after failed runs too, so a write that ends early must leave the same flash
        // contents on both buses.
        EXPECT_EQ(device_->readInternalFlash(kFlashBase, static_cast<uint32_t>(size)),
                  virtual_->readInternalFlash(kFlashBase, static_cast<uint32_t>(size)));
        // Only a successful run must leave the image in flash; a failed erase has no such promise.
        if (expectedStatus == 0) {
            EXPECT_EQ(device_->readInternalFlash(kFlashBase, static_cast<uint32_t>(size)), image());
        }
    }

    // Members are destroyed in reverse order, so the boot loaders and the emulation go before the
    // folder in which their buses lie.
    ScratchFolder folder_{"usb-path"};
    std::string firmware_;
    std::unique_ptr<bench::UsbEmulation> usb_;
    std::unique_ptr<bench::DfuPersonality> device_;
    std::unique_ptr<bench::DfuPersonality> virtual_;
    int runs_ = 0;
};

TEST_F(UsbPath, ListsTheBootLoaderAsOnTheVirtualBus) {
    plug({});
    const ProgramRun listed = vardexctl({"dfu-list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // A fixed text is expected as well, because two empty lists would also be equal.
    EXPECT_THAT(listed.out, HasSubstr("\"description\":\"STM Device in DFU Mode\""));
    const ProgramRun onVirtualBus = vardexctl({"dfu-list"}, true);
    EXPECT_EQ(listed.out, onVirtualBus.out);
    EXPECT_EQ(listed.err, onVirtualBus.err);
}

TEST_F(UsbPath, WritesTheImage) { expectSameAsOnTheVirtualBus({}, {"dfu-write", "main.dfu"}, 0); }

TEST_F(UsbPath, WritesAndVerifiesTheImage) {
    expectSameAsOnTheVirtualBus({}, {"dfu-write", "main.dfu", "--verify"}, 0);
}

// The fault knobs of the boot loader, each through libusb as on the virtual bus.
bench::DfuKnobs withFaults(const std::function<void(bench::DfuFaults&)>& set) {
    // Starts from the default knobs, so a test's lambda names only the faults it wants.
    bench::DfuKnobs knobs;
    set(knobs.faults);
    return knobs;
}

TEST_F(UsbPath, AnUnplugDuringTheDownloadIsRecovered) {
    expectSameAsOnTheVirtualBus(withFaults([](bench::DfuFaults& f) {
                                    // The boot loader drops off the bus in mid-download and is set
                                    // to return after 300 ms. Status 0 means that vardexctl found
                                    // it again, and the flash comparison that the image is whole.
                                    f.unplugDuringDownload = true;
                                    f.returnAfterMs = 300;
                                }),
                                {"dfu-write", "main.dfu"}, 0);
}

TEST_F(UsbPath, AStalledDownloadIsRecovered) {
    // The run must still end with 0 and the full image in flash, so the stall has to be overcome
    // within the same command.
    expectSameAsOnTheVirtualBus(withFaults([](bench::DfuFaults& f) { f.stallOnBlock = 7; }), {"dfu-write", "main.dfu"},
                                0);
}

TEST_F(UsbPath, ABlockEndingInErrWriteIsRecovered) {
    // As for the stall, but the device accepts the block and then reports an error; the same end
    // result is expected.
    expectSameAsOnTheVirtualBus(withFaults([](bench::DfuFaults& f) { f.errorOnBlock = 5; }), {"dfu-write", "main.dfu"},
                                0);
}

TEST_F(UsbPath, AFailedEraseIsReported) {
    expectSameAsOnTheVirtualBus(withFaults([](bench::DfuFaults& f) {
                                    // `repeat` is set here and not in the recovered cases above:
                                    // this run is expected to end with 1, with the same messages
                                    // on both buses.
                                    f.eraseFailure = true;
                                    f.repeat = true;
                                }),
                                {"dfu-write", "main.dfu"}, 1);
}

// A device left in dfuERROR by a refused request before the host came.
TEST_F(UsbPath, ADeviceThatStartsInDfuErrorIsCleared) {
    // The last argument sends the refused request to both boot loaders before the runs.
    expectSameAsOnTheVirtualBus({}, {"dfu-write", "main.dfu"}, 0, true);
}

// A node the user may not open: the advice names the installation's rules folder.
TEST_F(UsbPath, ADeviceWithoutRightsGetsTheAdvice) {
    plug({});
    const std::filesystem::path node = usb_->deviceNode("1-1");
    // The mode can only be taken away once `plug` has waited for the node to appear.
    ASSERT_EQ(::chmod(node.c_str(), 0), 0);
    // Root opens any file: without its override of file modes it meets the node's mode.
    std::vector<std::string> through;
    // setpriv removes the two capabilities that let root pass over file modes, from the bounding
    // set too, so that vardexctl does not regain them when it is executed.
    if (::geteuid() == 0)
        through = {SETPRIV_PROGRAM, "--inh-caps=-dac_override,-dac_read_search",
                   "--bounding-set=-dac_override,-dac_read_search", "--"};
    const ProgramRun listed = vardexctl({"dfu-list"}, false, through);
    EXPECT_EQ(listed.out, "");
    // The message holds the resolved path, so an installation prefix reached through a symbolic
    // link has to be resolved here as well.
    const std::string rules = (std::filesystem::canonical(installedPrefix()) / "lib/udev/rules.d/").string();
    EXPECT_EQ(listed.err,
              "vardexctl dfu-list: the USB DFU device at port 1-1 is attached but cannot be opened: this user has no "
              "rights to it. Install the udev rules 70-vardex.rules in /usr/lib/udev/rules.d/ (this installation has "
              "them in " +
                  rules +
                  "), reload them (udevadm control --reload) and plug the manikin in again, and make the user a "
                  "member of the plugdev group (then log in again)\n");
}

// The return waits for the board's own device, also when udev's remove event comes after
// the sysfs entry has gone.
class UsbReturn : public ::testing::TestWithParam<uint32_t> {};

// The parameter is the delay in milliseconds given to the emulation for its remove events.
TEST_P(UsbReturn, EndsWhenTheApplicationsDeviceIsBack) {
    const ScratchFolder folder("usb-return");
    std::filesystem::create_directories(folder / "dev" / "shm");
    const Json manikin = legacyAdult("A000000001", "1.0.0.1");
    // The manikin starts in its boot loader, so dfu-write has a device at once and the test covers
    // the way back to the application.
    auto bench = startBench(Json::array({inBootLoader(manikin)}));
    ASSERT_TRUE(bench);
    // The emulation follows the bench's own bus folder, so the manikin's change from boot loader
    // to application is seen as a real unplug and plug.
    auto usb = bench::UsbEmulation::start(bench->root().usbBus(), {.removeLagMs = GetParam()});
    ASSERT_TRUE(usb) << usb.error().message;
    ASSERT_TRUE(eventually([&] { return !(*usb)->deviceNode("1-1").empty(); }));
    const std::string firmware = (folder / "main.dfu").string();
    ASSERT_TRUE(writeMainBoardFirmware(firmware, {.version = "2.0.0.5", .size = 30000}));
    const ProgramRun written =
        runProgram({.argv = {(installedPrefix() / "bin" / "vardexctl").string(), "dfu-write", firmware},
                    .folder = folder.path(),
                    .environment = {{"VARDEX_DEVDIR", (folder / "dev").string()}},
                    .outputs = folder / "write"});
    // The file is passed by its full path, and no virtual bus is named in the environment given to
    // the program.
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_THAT(written.out, HasSubstr("Leaving upgrade mode 100%...\n"));
    // When the command ends, the board's application is on the port again.
    EXPECT_EQ(firstLine((*usb)->deviceDirectory("1-1") / "idProduct"), manikin["usb"]["product"].get<std::string>());
}

// With 0 the remove event is not held back; with 20 it comes 20 ms late, when the sysfs entry may
// already be gone.
INSTANTIATE_TEST_SUITE_P(RemoveLag, UsbReturn, ::testing::Values(0u, 20u));

// A whole unattended run: the serial side on the bench's pseudo-terminal, the boot loader
// through libusb.
TEST(UsbVardex, UpgradesALegacyManikin) {
    // Unlike the test above, the manikin starts in its application, so the program itself has to
    // bring it into the boot loader.
    auto bench = startBench(Json::array({legacyAdult("A000000001", "1.0.0.1")}));
    ASSERT_TRUE(bench);
    auto usb = bench::UsbEmulation::start(bench->root().usbBus());
    ASSERT_TRUE(usb) << usb.error().message;
    InstalledVardex vardex;
    vardex.useRoots(bench->environment());
    vardex.useLibusb();
    ASSERT_TRUE(vardex.writeMainBoardFiles());
    vardex.writeSettings(
        "VA=adult.dfu\nVB=baby.dfu\nMkII=current.dfu\nVAVER=2.0.0.5\nVBVER=2.1.0.6\nMkIIVER=3.1.0.1234\n");
    const VardexRun upgrade = vardex.run({"--silent"});
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_EQ(upgrade.report,
              expectedReport({.commands = {"--silent"}, .manikins = {{40, "A000000001", "1.0.0.1", 0}}, .result = 0}));
    EXPECT_THAT(upgrade.out, HasSubstr("Leaving upgrade mode 100%...\n"));
    const VardexRun info = vardex.run({"--info", "--silent"});
    // Here 5 is the expected outcome and not a failure: the report carries the same number, beside
    // the new version 2.0.0.5.
    EXPECT_EQ(info.status, 5) << info.err;
    EXPECT_EQ(info.report,
              expectedReport(
                  {.commands = {"--info", "--silent"}, .manikins = {{40, "A000000001", "2.0.0.5", 5}}, .result = 5}));
}

}  // namespace

namespace {

// vardex-usbdev as the bench's README runs it: the roots it prints reach its boot loader
// through libusb (vardexctl and dfu-util alike), and a stop signal takes the testbed away.
// It inherits this process's preload (umockdev-wrapper's, or the sanitizer build's order).
TEST(UsbDevProgram, ServesItsBootLoaderUntilStopped) {
    const ScratchFolder folder("usbdev-program");
    std::filesystem::create_directories(folder / "dev" / "shm");
    // The temporary stream is closed at the end of this statement, so the scenario is complete on
    // disk before the emulator is started.
    std::ofstream(folder / "scenario.json") << R"({"manikins": [{"startIn": "dfu", "dfu": {"serial": "USBDEV1"}}]})";
    StartedProgram emulator({.argv = {VARDEX_USBDEV_PROGRAM, (folder / "scenario.json").string()},
                             .folder = folder.path(),
                             .outputs = folder / "usbdev"});
    // The newline on each side makes this a whole line, so the roots printed before it are
    // complete when the output is parsed.
    ASSERT_TRUE(emulator.waitForOutput("\nready\n", Clock::now() + 30s)) << emulator.out() << emulator.err();
    std::map<std::string, std::string> roots;
    std::istringstream lines(emulator.out());
    // Reads KEY=value lines up to "ready" and splits at the first equals sign, so a value may
    // contain others: "A=b=c" gives A the value "b=c".
    for (std::string line; std::getline(lines, line) && line != "ready";) {
        if (line.find('=') != std::string::npos)
            roots[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    ASSERT_EQ(roots.count("UMOCKDEV_DIR"), 1u) << emulator.out();
    // With this variable among the roots, the programs below would be sent to a virtual bus
    // instead of libusb.
    EXPECT_EQ(roots.count("VARDEX_USB_BUS"), 0u);
    const std::filesystem::path testbed = roots.at("UMOCKDEV_DIR");
    // "ready" alone is not relied on: the device's sysfs entry may appear a little later.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(testbed / "sys/bus/usb/devices/1-1"); }));
    // Added after parsing; the same map is then the environment of both programs below.
    roots["VARDEX_DEVDIR"] = (folder / "dev").string();

    const ProgramRun listed = runProgram({.argv = {(installedPrefix() / "bin" / "vardexctl").string(), "dfu-list"},
                                          .folder = folder.path(),
                                          .environment = roots,
                                          .outputs = folder / "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("#VID_0483&PID_DF11#USBDEV1#"));
    // dfu-util shares no code with vardexctl, so it checks that the emulated descriptors make
    // sense to another libusb program.
    const ProgramRun independent = runProgram({.argv = {DFU_UTIL_PROGRAM, "-l"},
                                               .folder = folder.path(),
                                               .environment = roots,
                                               .outputs = folder / "dfu-util"});
    EXPECT_EQ(independent.status, 0) << independent.err;
    EXPECT_THAT(independent.out, HasSubstr("Found DFU: [0483:df11] ver=2200, devnum=2, cfg=1, intf=0, path=\"1-1\", "
                                           "alt=0, name=\"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg\", "
                                           "serial=\"USBDEV1\""));

    // The emulator must end by itself with status 0, not be killed by the signal, and by then its
    // testbed folder must be gone.
    emulator.signal(SIGTERM);
    EXPECT_EQ(emulator.waitUntil(Clock::now() + 30s), 0) << emulator.err();
    EXPECT_FALSE(std::filesystem::exists(testbed));
}

}  // namespace
