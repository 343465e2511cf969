// The upgrade window without a display, against a bench manikin in its boot loader: an
// operation that ends is followed up at once, not at the window's next 300 ms tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dfu/usb_transport.h"
#include "vardex/app/HeadlessOperator.h"
#include "vardex/app/PassConsole.h"
#include "vardex/app/WindowlessUpgrade.h"
#include "vardex/testing/BenchScenario.h"
#include "vardex/testing/FirmwareFiles.h"

namespace vardex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bus as the operations see it, noting when the manikin's port is back after having
// been empty: the moment the return operation finds its device again and ends.
class PortWatchingBus final : public dfu::UsbBus {
public:
    PortWatchingBus(std::unique_ptr<dfu::UsbBus> bus, std::string port)
        : bus_(std::move(bus)), port_(std::move(port)) {}

    std::vector<std::string> ports() override {
        std::vector<std::string> listed = bus_->ports();
        const bool present = std::find(listed.begin(), listed.end(), port_) != listed.end();
        if (!present) wasEmpty_ = true;
        if (present && wasEmpty_ && backAt_.load() == Clock::time_point{}) backAt_ = Clock::now();
        return listed;
    }
    std::unique_ptr<dfu::UsbDevice> open(const std::string& portPath) override { return bus_->open(portPath); }
    std::vector<dfu::BusDevice> devices() override { return bus_->devices(); }
    dfu::OpenedDevice openDevice(const std::string& portPath) override { return bus_->openDevice(portPath); }

    Clock::time_point backAt() const { return backAt_.load(); }

private:
    std::unique_ptr<dfu::UsbBus> bus_;
    std::string port_;
    std::atomic<bool> wasEmpty_{false};
    std::atomic<Clock::time_point> backAt_{};
};

TEST(HeadlessWindow, FollowsAnEndedOperationUpAtOnce) {
    using namespace vardex::testing;
    const auto bench = startBench(Json::array(
        {withBootLoader(inBootLoader({{"manikin", Json::object()}}), {{"erasePollMs", 0}, {"downloadPollMs", 0}})}));
    ASSERT_TRUE(bench);
    const std::filesystem::path root = bench->root().path();
    const std::string firmware = (root / "main.dfu").string();
    ASSERT_TRUE(writeMainBoardFirmware(
        firmware, {.version = "3.2.0.7", .size = 4096, .firstByte = 0x5A, .step = 0, .markerAt = 0x100}));
    auto bus = std::make_shared<PortWatchingBus>(dfu::openVirtualBus((root / "usb").string()), "1-1");

    std::ostringstream out;
    std::ostringstream errors;
    HeadlessOperator headless(out, errors, [bus] { return std::shared_ptr<dfu::UsbBus>(bus); });
    UpgradeWindowRequest request;
    request.firmwarePath = firmware;
    request.closeWhenDone = true;
    request.silent = true;
    const Clock::time_point opened = Clock::now();
    ASSERT_TRUE(headless.runUpgradeWindow(request)) << out.str() << errors.str();
    const Clock::time_point closed = Clock::now();

    EXPECT_NE(out.str().find("Leaving upgrade mode 100%..."), std::string::npos) << out.str();
    ASSERT_NE(bus->backAt(), Clock::time_point{}) << "the manikin never came back on its USB port";
    // Erase, write and return each end between two ticks: waiting for the tick after each
    // would take 0.9 s at least, and the close would come up to 0.3 s after the return.
    EXPECT_LT(closed - bus->backAt(), 100ms);
    EXPECT_LT(closed - opened, 600ms);
}

// Four boot loaders written at once, as a parallel pass writes them, each upgrade taking
// only its own port of one shared bus (the folder, and the TCP form a Windows build uses),
// their lines on one console redrawn in place: every image goes in whole, and every line
// the console wrote is whole.
TEST(HeadlessWindow, SeveralUpgradesAtOnceShareTheBusAndTheConsole) {
    using namespace vardex::testing;
    for (const bool overTcp : {false, true}) {
        SCOPED_TRACE(overTcp ? "TCP bus" : "folder bus");
        Json set = Json::array();
        for (int i = 0; i < 4; ++i) {
            set.push_back(withBootLoader(inBootLoader({{"manikin", Json::object()}}), {{"downloadPollMs", 2}}));
        }
        const auto bench = startBench(set, {.usbOverTcp = overTcp});
        ASSERT_TRUE(bench);
        const std::filesystem::path root = bench->root().path();
        const std::string firmware = (root / "main.dfu").string();
        ASSERT_TRUE(writeMainBoardFirmware(firmware, {.version = "3.2.0.7", .size = 65536}));
        std::string address;
        for (const auto& [name, value] : bench->environment()) {
            if (name == "VARDEX_USB_BUS") address = value;
        }
        const std::shared_ptr<dfu::UsbBus> bus(overTcp ? dfu::openLoopbackBus(address)
                                                       : dfu::openVirtualBus((root / "usb").string()));
        ASSERT_TRUE(bus);
        const UpgradeAlongside upgrade = upgradesWithoutWindow([bus] { return bus; }, [] { return false; });

        std::ostringstream out;
        std::ostringstream errors;
        std::vector<char> written(4, 0);
        {
            PassConsole console(out, errors, platform::TerminalSize{.rows = 4, .columns = 40});
            std::vector<std::thread> upgrades;
            for (std::size_t i = 0; i < 4; ++i) {
                ManikinConsole& line = console.add("1-" + std::to_string(i + 1), "SIM-DFU");
                upgrades.emplace_back([&, i] {
                    UpgradeWindowRequest request;
                    request.firmwarePath = firmware;
                    request.closeWhenDone = true;
                    request.silent = true;
                    request.usbPort = "1-" + std::to_string(i + 1);
                    written[i] = upgrade(request, line) ? 1 : 0;
                    console.finish(line, written[i] ? "Upgrade success" : "ERROR: Upgrade failed");
                });
            }
            for (std::thread& thread : upgrades) thread.join();
        }
        EXPECT_EQ(written, std::vector<char>(4, 1)) << errors.str();
        EXPECT_EQ(errors.str(), "");
        for (int i = 1; i <= 4; ++i) {
            EXPECT_NE(out.str().find("1-" + std::to_string(i) + " SIM-DFU: Upgrade success\n"), std::string::npos)
                << out.str();
        }
        // Each drawn line fits the 40 columns, and the running lines never outgrow the window.
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            const std::size_t cut = line.rfind("\x1b[J");
            EXPECT_LE(line.size() - (cut == std::string::npos ? 0 : cut + 3), 39u) << line;
        }
        EXPECT_EQ(out.str().find("\x1b[4A"), std::string::npos) << "more lines than the window's 4 rows less two";
    }
}

}  // namespace
}  // namespace vardex
