/*
 * Runs dfu-list and dfu-write in process, through the same dispatch as the program, against a
 * simulated boot loader on a virtual bus. Each test plugs a device with chosen knobs, writes a
 * firmware file, runs a command and compares status, output and error text. Where a write should
 * succeed, several tests also wait for the version the device announces, which shows that the
 * written image was started. Environment variables lead the commands to the bus, so they must be
 * set before the run and stay set until it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include "RunSubcommand.h"
#include "bench/dfu/dfu_personality.h"
#include "dfu/dfuse_file.h"
#include "vardex/testing/FirmwareFiles.h"
#include "vardex/testing/ScratchFolder.h"

namespace vardex::ctl {
namespace {

// A boot loader on a virtual bus of its own; the commands find it through VARDEX_USB_BUS.
class DfuCommands : public ::testing::Test {
protected:
    // The scratch folder itself serves as the bus: its path goes into the environment here and to
    // the simulated device in plug, and the two must agree for the commands to find the device.
    void SetUp() override {
        folder_ = std::make_unique<vardex::testing::ScratchFolder>("vardexctl-dfu");
        ::setenv("VARDEX_USB_BUS", folder_->string().c_str(), 1);
        // A run lock of its own: other tests running beside it never make it wait.
        std::filesystem::create_directories(*folder_ / "dev" / "shm");
        ::setenv("VARDEX_DEVDIR", (*folder_ / "dev").c_str(), 1);
        // Just the path: no file exists here until writeFirmware makes one.
        firmware_ = (*folder_ / "main.dfu").string();
    }
    void TearDown() override {
        // The device goes before the folder, because its bus lives in that folder.
        device_.reset();
        ::unsetenv("VARDEX_USB_BUS");
        ::unsetenv("VARDEX_DEVDIR");
        folder_.reset();
    }
    // A failed assertion in here leaves only this helper, not the calling test.
    void plug(bench::DfuKnobs knobs) {
        device_ = std::make_unique<bench::DfuPersonality>(folder_->string(), "1-1", knobs);
        // The promise takes one value, and a second set_value would throw, so a test may let its
        // device announce a version only once.
        ASSERT_TRUE(device_->enter([this](const std::string& version) { version_.set_value(version); }));
    }
    // The default ids are those of the simulated boot loader (0483:df11); a test passes others to
    // make a file that does not fit the device.
    void writeFirmware(const std::string& version, uint16_t vendorId = 0x0483, uint16_t productId = 0xDF11) {
        ASSERT_TRUE(vardex::testing::writeMainBoardFirmware(firmware_, {.version = version,
                                                                        .size = 100000,
                                                                        .step = 3,
                                                                        .markerAt = 0x400,
                                                                        .vendorId = vendorId,
                                                                        .productId = productId}));
    }

    // Members are destroyed in reverse order, but TearDown has already ended the device by then,
    // so its callback cannot reach a promise that is gone.
    std::unique_ptr<vardex::testing::ScratchFolder> folder_;
    std::string firmware_;
    std::unique_ptr<bench::DfuPersonality> device_;
    std::promise<std::string> version_;
};

TEST_F(DfuCommands, ListsTheDeviceWithItsTargets) {
    plug(bench::DfuKnobs());
    const Outcome listed = run({"dfu-list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err, "");
    std::string sectors;
    // The doubled backslashes stand for JSON's escaped tabs, not for tab characters. The sizes add
    // up to the address range: 4 x 16 + 64 + 7 x 128 = 1024 Kb, from 0x08000000 to 0x080FFFFF.
    const char* flash[] = {
        "Sector 000\\t0x08000000\\t0x08003FFF\\t16 Kb\\tRWE",  "Sector 001\\t0x08004000\\t0x08007FFF\\t16 Kb\\tRWE",
        "Sector 002\\t0x08008000\\t0x0800BFFF\\t16 Kb\\tRWE",  "Sector 003\\t0x0800C000\\t0x0800FFFF\\t16 Kb\\tRWE",
        "Sector 004\\t0x08010000\\t0x0801FFFF\\t64 Kb\\tRWE",  "Sector 005\\t0x08020000\\t0x0803FFFF\\t128 Kb\\tRWE",
        "Sector 006\\t0x08040000\\t0x0805FFFF\\t128 Kb\\tRWE", "Sector 007\\t0x08060000\\t0x0807FFFF\\t128 Kb\\tRWE",
        "Sector 008\\t0x08080000\\t0x0809FFFF\\t128 Kb\\tRWE", "Sector 009\\t0x080A0000\\t0x080BFFFF\\t128 Kb\\tRWE",
        "Sector 010\\t0x080C0000\\t0x080DFFFF\\t128 Kb\\tRWE", "Sector 011\\t0x080E0000\\t0x080FFFFF\\t128 Kb\\tRWE"};
    // Lines are joined by an escaped line break, with none after the last.
    for (const char* line : flash) sectors += (sectors.empty() ? "" : "\\n") + std::string(line);
    // The path is escaped twice, once for JSON and once for C++: the eight backslashes at its
    // start are four in the output and two in the path itself. The whole text is compared, so the
    // order of the keys counts too.
    EXPECT_EQ(
        listed.out,
        "{\"description\":\"STM Device in DFU Mode\","
        "\"path\":\"\\\\\\\\?\\\\USB#VID_0483&PID_DF11#SIM-DFU#{3FE809AB-FB91-4CB5-A643-69670D52366E}\","
        "\"dfuVersion\":\"0x011A\",\"dfuMode\":true,\"targets\":["
        "{\"targetId\":\"00\",\"name\":\"Internal Flash  \",\"availableSectors\":\"12 sectors...\",\"sectors\":\"" +
            sectors +
            "\"},"
            "{\"targetId\":\"01\",\"name\":\"Option Bytes  \",\"availableSectors\":\"1 sectors...\","
            "\"sectors\":\"Sector 000\\t0x1FFFC000\\t0x1FFFC00F\\t16 b\\tRW\"}]}\n");
}

TEST_F(DfuCommands, WritesReturnsAndPrintsEveryPhase) {
    // Poll times of zero keep the device from asking for pauses after erasing and after each
    // block.
    bench::DfuKnobs knobs;
    knobs.downloadPollMs = 0;
    knobs.erasePollMs = 0;
    plug(knobs);
    writeFirmware("6.0.2");
    const Outcome written = run({"dfu-write", firmware_});
    EXPECT_EQ(written.err, "");
    // Erasing and downloading take half of the bar each, so it stands at 50 between them.
    // Returning the device is a second run of the bar, which starts again from 0.
    EXPECT_EQ(written.out,
              "progress 0\n"
              "Manikin : Upgrading - Erase Phase (100%)...\n"
              "progress 50\n"
              "Manikin : Upgrading - Download Phase (100%)...\n"
              "progress 100\n"
              "Mankin software successfully updated!\n"
              "progress 0\n"
              "Leaving upgrade mode 90%...\n"
              "Leaving upgrade mode 100%...\n"
              "progress 100\n");
    EXPECT_EQ(written.status, 0);
    auto version = version_.get_future();
    // The wait is bounded, so a device that never announces itself fails the test instead of
    // hanging it.
    ASSERT_EQ(version.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(version.get(), "6.0.2");
}

// With --verify the image is read back before the device returns; a byte the flash took
// wrong is reported with its address and the write is retried.
TEST_F(DfuCommands, VerifiesTheImageBeforeTheDeviceReturns) {
    bench::DfuKnobs knobs;
    knobs.downloadPollMs = 0;
    knobs.erasePollMs = 0;
    plug(knobs);
    writeFirmware("6.0.4");
    const Outcome written = run({"dfu-write", firmware_, "--verify"});
    EXPECT_EQ(written.err, "");
    // Verifying takes its share from the download: the bar reaches 75 instead of 100 when the
    // download ends, and 100 only after the read-back. The success line also waits for that.
    EXPECT_EQ(written.out,
              "progress 0\n"
              "Manikin : Upgrading - Erase Phase (100%)...\n"
              "progress 50\n"
              "Manikin : Upgrading - Download Phase (100%)...\n"
              "progress 75\n"
              "Manikin : Upgrading - Verify Phase (100%)...\n"
              "progress 100\n"
              "Mankin software successfully updated!\n"
              "progress 0\n"
              "Leaving upgrade mode 90%...\n"
              "Leaving upgrade mode 100%...\n"
              "progress 100\n");
    EXPECT_EQ(written.status, 0);
    auto version = version_.get_future();
    ASSERT_EQ(version.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(version.get(), "6.0.4");
}

TEST_F(DfuCommands, AByteReadBackWrongIsReportedAndWrittenAgain) {
    bench::DfuKnobs knobs;
    // The address lies 0x5001 bytes into the flash, in sector 001 (0x08004000 to 0x08007FFF), well
    // inside the 100000 bytes written.
    knobs.faults.corruptByteAt = 0x08005001;
    plug(knobs);
    writeFirmware("6.0.5");
    const Outcome written = run({"dfu-write", firmware_, "--verify"});
    // Status 0 despite the reported error: the second attempt has to read back right for the run
    // to succeed.
    EXPECT_EQ(written.status, 0) << written.err;
    // Block 12 (0x5001 is in the eleventh 2048-byte block after the pointer).
    const std::string report =
        "Target: 00\nError Code: Verify error at address 0x08005001\nOperation: UPLOAD\n"
        "TransferSize: 2048\nDFU State: STATE_DFU_DOWNLOAD_IDLE\nDFU Status: STATUS_OK\n"
        "Request: Upload Request. \nCurrentNBlock: 0x000C\nCurrentLength: 0x0800\nPercent: ";
    EXPECT_TRUE(written.err.starts_with(report)) << written.err;
    // The error shows up twice: in full on the error stream and as one line among the progress
    // messages.
    EXPECT_NE(written.out.find("Manikin : Error Code: Verify error at address 0x08005001\n"), std::string::npos);
    EXPECT_TRUE(written.out.ends_with("Leaving upgrade mode 100%...\nprogress 100\n"));
    auto version = version_.get_future();
    ASSERT_EQ(version.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(version.get(), "6.0.5");
}

TEST_F(DfuCommands, RecoversFromAnUnplugDuringTheDownload) {
    bench::DfuKnobs knobs;
    // The device drops off the bus in mid-download and comes back 300 ms later; the command has to
    // wait for it and carry on to the end.
    knobs.faults.unplugDuringDownload = true;
    knobs.faults.returnAfterMs = 300;
    plug(knobs);
    writeFirmware("6.0.3");
    const Outcome written = run({"dfu-write", firmware_});
    EXPECT_EQ(written.status, 0);
    // Unlike a verify error, an unplug leaves no report on the error stream; only the output
    // mentions it.
    EXPECT_EQ(written.err, "");
    EXPECT_NE(written.out.find("\nManikin unplugged...\n"), std::string::npos);
    EXPECT_TRUE(written.out.ends_with("Leaving upgrade mode 100%...\nprogress 100\n"));
}

TEST_F(DfuCommands, AFileThatCannotBeUsedIsRefusedBeforeAnyDeviceIsTouched) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing and get the file's
        // path as an argument.
        void (*damage)(const std::string& file);
        const char* reason;
    };
    // Cutting the file at 5000 bytes removes its end, which is where a DFU suffix stands.
    const std::vector<Case> cases = {
        {"cut short", [](const std::string& file) { std::filesystem::resize_file(file, 5000); },
         "the firmware file's DFU suffix is missing or damaged (0x12346004)"},
        {"missing", [](const std::string& file) { std::filesystem::remove(file); },
         "the firmware file cannot be opened (it does not exist or may not be read) (0x12346001)"},
        {"without data",
         [](const std::string& file) {
             // This file is well formed and complete, with one image that has no elements, so it
             // is refused for its lack of data and not for damage.
             dfu::DfuseFile empty;
             empty.images.push_back({0, "Internal Flash  ", {}, {}, 0});
             ASSERT_EQ(dfu::writeDfuseFile(file, empty), dfu::ResultCode::success);
         },
         "none of its images holds any data (0x1234600A)"},
    };
    plug(bench::DfuKnobs());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh file for each case, since the case before has cut, removed or replaced it.
        writeFirmware("1");
        c.damage(firmware_);
        const Outcome written = run({"dfu-write", firmware_});
        EXPECT_EQ(written.status, 1);
        // Not even the first progress line appears, so the file is judged before the upgrade
        // starts.
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err,
                  "vardexctl dfu-write: cannot use " + firmware_ + ": " + c.reason + "; nothing was written\n");
    }
    // No announced poll time serves as the sign that neither an erase nor a block reached the
    // device.
    EXPECT_EQ(device_->announcedPollMs(), 0u);
}

TEST_F(DfuCommands, AFileForAnotherDeviceIsNotWritten) {
    plug(bench::DfuKnobs());
    // The file itself is sound, so the run gets further than with a damaged one: it prints
    // progress 0 and is refused once the ids in the suffix, 1234:5678, are held against those of
    // the device.
    writeFirmware("2", 0x1234, 0x5678);
    const Outcome written = run({"dfu-write", firmware_});
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.out, "progress 0\nManikin : Error Code: Unknown error 0x1234600B. \n");
    // The report shows a transfer that never began: size, block, length and percentage are zero.
    // The sentence after it names both pairs of ids.
    EXPECT_EQ(written.err,
              "Target: 00\nError Code: Unknown error 0x1234600B. \nTransferSize: 0\nDFU State: STATE_IDLE\n"
              "DFU Status: STATUS_OK\nRequest: (unknown 0x00000000). \nCurrentNBlock: 0x0000\n"
              "CurrentLength: 0x0000\nPercent: 0%\nvardexctl dfu-write: " +
                  firmware_ +
                  " is made for the USB device 1234:5678 (so says its DFU suffix), not for the DFU device attached "
                  "(0483:df11); nothing was written\n");
    EXPECT_EQ(device_->announcedPollMs(), 0u);
}

TEST_F(DfuCommands, SaysWhenNoDeviceOrNotTheOneNamedAppeared) {
    writeFirmware("3");
    // Nothing is plugged in yet; a wait of one second keeps the test short.
    const Outcome nothing = run({"dfu-write", firmware_, "--wait", "1"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.out, "progress 0\n");
    EXPECT_EQ(nothing.err,
              "vardexctl dfu-write: waiting up to 1 s for a DFU device\n"
              "vardexctl dfu-write: no DFU device appeared in 1 s; nothing was written. Put the manikin into its boot "
              "loader (vardexctl dfu-list shows the DFU devices attached) and run again\n");

    plug(bench::DfuKnobs());
    // Same form and ids as the plugged device's path, with OTHER where that one has SIM-DFU: the
    // whole path has to match, not just the vendor and product.
    const std::string other = "\\\\?\\USB#VID_0483&PID_DF11#OTHER#{3FE809AB-FB91-4CB5-A643-69670D52366E}";
    const Outcome elsewhere = run({"dfu-write", firmware_, "--path", other, "--wait", "1"});
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_EQ(elsewhere.out, "progress 0\n");
    EXPECT_EQ(elsewhere.err,
              "vardexctl dfu-write: waiting up to 1 s for the DFU device '" + other +
                  "'\nvardexctl dfu-write: no DFU device with the interface path '" + other +
                  "' appeared in 1 s; nothing was written. vardexctl dfu-list shows the paths of the DFU "
                  "devices attached\n");
    EXPECT_EQ(device_->announcedPollMs(), 0u);
}

TEST_F(DfuCommands, RefusesBadArguments) {
    // Nothing is plugged in and a.dfu is never created, yet the status is 2 and not the 1 of an
    // unusable file: arguments are checked first.
    EXPECT_EQ(run({"dfu-write"}).status, 2);
    EXPECT_EQ(run({"dfu-write", "a.dfu", "b.dfu"}).status, 2);
    // The option stands last on the line, so no value follows it.
    for (const char* option : {"--path", "--wait"}) {
        const Outcome missing = run({"dfu-write", "a.dfu", option});
        EXPECT_EQ(missing.status, 2) << option;
        EXPECT_TRUE(missing.err.starts_with(std::string("vardexctl dfu-write: ") + option +
                                            " needs a value\nUsage: vardexctl dfu-write FILE"))
            << missing.err;
    }
    EXPECT_EQ(run({"dfu-list", "extra"}).status, 2);
    // 0 and 3601 lie one step outside either end of the range from 1 to 3600; 1.5 and x are not
    // whole numbers.
    for (const char* seconds : {"0", "3601", "1.5", "x", ""}) {
        const Outcome refused = run({"dfu-write", "a.dfu", "--wait", seconds});
        EXPECT_EQ(refused.status, 2) << seconds;
        EXPECT_EQ(refused.err,
                  std::string("vardexctl dfu-write: --wait takes a whole number of seconds from 1 to 3600, "
                              "not '") +
                      seconds + "'\n");
    }
    const Outcome help = run({"dfu-write", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with(
        "Usage: vardexctl dfu-write FILE [--path INTERFACE_PATH] [--port USB_PORT] [--wait SECONDS] [--verify]\n"));
}

}  // namespace
}  // namespace vardex::ctl
