#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include "bench/dfu/dfu_personality.h"
#include "RunSubcommand.h"
#include "dfu/dfuse_file.h"

namespace vardex::ctl {
namespace {

// A boot loader on a virtual bus of its own; the commands find it through VARDEX_USB_BUS.
class DfuCommands : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("vardexctl-dfu-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::setenv("VARDEX_USB_BUS", folder_.c_str(), 1);
        firmware_ = (folder_ / "main.dfu").string();
    }
    void TearDown() override {
        device_.reset();
        ::unsetenv("VARDEX_USB_BUS");
        std::filesystem::remove_all(folder_);
    }
    void plug(bench::DfuKnobs knobs) {
        device_ = std::make_unique<bench::DfuPersonality>(folder_.string(), "1-1", knobs);
        ASSERT_TRUE(device_->enter([this](const std::string& version) { version_.set_value(version); }));
    }
    void writeFirmware(const std::string& version) {
        std::vector<uint8_t> data(100000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
        const std::string marker = "VERSION=" + version + std::string(1, '\0');
        std::copy(marker.begin(), marker.end(), data.begin() + 0x400);
        dfu::DfuseFile file;
        file.images.push_back({0, "Internal Flash  ", {{0x08000000, data}}, {}, 0});
        ASSERT_EQ(dfu::writeDfuseFile(firmware_, file), dfu::ResultCode::success);
    }

    std::filesystem::path folder_;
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
    const char* flash[] = {
        "Sector 000\\t0x08000000\\t0x08003FFF\\t16 Kb\\tRWE", "Sector 001\\t0x08004000\\t0x08007FFF\\t16 Kb\\tRWE",
        "Sector 002\\t0x08008000\\t0x0800BFFF\\t16 Kb\\tRWE", "Sector 003\\t0x0800C000\\t0x0800FFFF\\t16 Kb\\tRWE",
        "Sector 004\\t0x08010000\\t0x0801FFFF\\t64 Kb\\tRWE", "Sector 005\\t0x08020000\\t0x0803FFFF\\t128 Kb\\tRWE",
        "Sector 006\\t0x08040000\\t0x0805FFFF\\t128 Kb\\tRWE", "Sector 007\\t0x08060000\\t0x0807FFFF\\t128 Kb\\tRWE",
        "Sector 008\\t0x08080000\\t0x0809FFFF\\t128 Kb\\tRWE", "Sector 009\\t0x080A0000\\t0x080BFFFF\\t128 Kb\\tRWE",
        "Sector 010\\t0x080C0000\\t0x080DFFFF\\t128 Kb\\tRWE", "Sector 011\\t0x080E0000\\t0x080FFFFF\\t128 Kb\\tRWE"};
    for (const char* line : flash) sectors += (sectors.empty() ? "" : "\\n") + std::string(line);
    EXPECT_EQ(listed.out,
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
    bench::DfuKnobs knobs;
    knobs.downloadPollMs = 0;
    knobs.erasePollMs = 0;
    plug(knobs);
    writeFirmware("6.0.2");
    const Outcome written = run({"dfu-write", firmware_});
    EXPECT_EQ(written.err, "");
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
    ASSERT_EQ(version.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(version.get(), "6.0.2");
}

TEST_F(DfuCommands, RecoversFromAnUnplugDuringTheDownload) {
    bench::DfuKnobs knobs;
    knobs.faults.unplugDuringDownload = true;
    knobs.faults.returnAfterMs = 300;
    plug(knobs);
    writeFirmware("6.0.3");
    const Outcome written = run({"dfu-write", firmware_});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "");
    EXPECT_NE(written.out.find("\nManikin unplugged...\n"), std::string::npos);
    EXPECT_TRUE(written.out.ends_with("Leaving upgrade mode 100%...\nprogress 100\n"));
}

TEST_F(DfuCommands, FailsWithTheErrorReportWhenTheFileIsDamaged) {
    plug(bench::DfuKnobs());
    writeFirmware("1");
    std::filesystem::resize_file(firmware_, 5000);
    const Outcome written = run({"dfu-write", firmware_});
    EXPECT_EQ(written.status, 1);
    EXPECT_EQ(written.out, "progress 0\nManikin : Error Code: Unknown error 0x12346004. \n");
    EXPECT_EQ(written.err,
              "Target: 00\nError Code: Unknown error 0x12346004. \nTransferSize: 0\nDFU State: STATE_IDLE\n"
              "DFU Status: STATUS_OK\nRequest: (unknown 0x00000000). \nCurrentNBlock: 0x0000\n"
              "CurrentLength: 0x0000\nPercent: 0%\nvardexctl dfu-write: the upgrade did not complete\n");
}

TEST_F(DfuCommands, RefusesBadArguments) {
    EXPECT_EQ(run({"dfu-write"}).status, 2);
    EXPECT_EQ(run({"dfu-write", "a.dfu", "b.dfu"}).status, 2);
    EXPECT_EQ(run({"dfu-write", "a.dfu", "--path"}).status, 2);
    EXPECT_EQ(run({"dfu-list", "extra"}).status, 2);
    const Outcome help = run({"dfu-write", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vardexctl dfu-write FILE [--path INTERFACE_PATH]\n"));
}

}  // namespace
}  // namespace vardex::ctl
