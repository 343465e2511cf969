// The upgrade window without a display, against a bench manikin in its boot loader: an
// operation that ends is followed up at once, not at the window's next 300 ms tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "dfu/usb_transport.h"
#include "vardex/app/HeadlessOperator.h"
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

}  // namespace
}  // namespace vardex
