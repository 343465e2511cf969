// A manikin leaving its boot loader re-enumerates on the same USB port as its
// application's device: a host sees something come back at once, and never takes it for a
// boot loader.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "bench/compose/bench.hpp"
#include "dfu/background_operations.h"
#include "dfu/dfu_device.h"
#include "dfu/usb_transport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace bench {
namespace {

const char* const kManikinInItsBootLoader = R"({"manikins": [{
    "usb": {"vendor": "1a3a", "product": "0012", "serial": "SIM0042"},
    "startIn": "dfu", "manikin": {}, "dfu": {"erasePollMs": 0, "downloadPollMs": 0}}]})";

// Waits for the end that the operation's own thread reports.
class EndWatch {
public:
    void ended() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

std::vector<uint8_t> deviceDescriptorOf(dfu::UsbDevice& device) {
    const dfu::TransferResult answer = device.control({0x80, 6, 0x0100, 0, 18}, {});
    return answer.ok() ? answer.data : std::vector<uint8_t>{};
}

// The system bus lists only devices with a DFU interface among its ports, and every
// device among its attached ports: the return must see the application come back there.
class DfuOnlyListing final : public dfu::UsbBus {
public:
    explicit DfuOnlyListing(std::shared_ptr<dfu::UsbBus> bus) : bus_(std::move(bus)) {}
    std::vector<std::string> ports() override {
        std::vector<std::string> listed = bus_->ports();
        std::erase_if(listed, [this](const std::string& port) {
            std::unique_ptr<dfu::UsbDevice> device = bus_->open(port);
            const std::vector<uint8_t> descriptor = device ? deviceDescriptorOf(*device) : std::vector<uint8_t>{};
            return descriptor.size() != 18 || (descriptor[8] | (descriptor[9] << 8)) != 0x0483;
        });
        return listed;
    }
    std::vector<std::string> attachedPorts() override { return bus_->attachedPorts(); }
    std::unique_ptr<dfu::UsbDevice> open(const std::string& portPath) override { return bus_->open(portPath); }

private:
    std::shared_ptr<dfu::UsbBus> bus_;
};

TEST(Reenumeration, TheReturnEndsAsSoonAsTheApplicationsDeviceIsOnThePort) {
    for (const bool dfuOnlyListing : {false, true}) {
        SCOPED_TRACE(dfuOnlyListing ? "a bus that lists DFU devices only" : "the virtual bus");
        auto started = Bench::start(json::parse(kManikinInItsBootLoader));
        ASSERT_TRUE(started) << started.error().message;
        const fs::path root = (*started)->root().path();
        auto bus = std::shared_ptr<dfu::UsbBus>(dfu::openVirtualBus((root / "usb").string()));
        if (dfuOnlyListing) bus = std::make_shared<DfuOnlyListing>(bus);
        const std::vector<dfu::DfuInterface> bootLoaders = dfu::listDfuInterfaces(*bus, dfu::InterfaceClass::dfuMode);
        ASSERT_EQ(bootLoaders.size(), 1u);

        dfu::BackgroundOperations operations(bus);
        EndWatch end;
        operations.setEndListener([&end] { end.ended(); });
        dfu::DfuOperationContext context;
        context.operation = dfu::OperationCode::returnToApplication;
        context.path = bootLoaders[0].path;
        const auto launchedAt = std::chrono::steady_clock::now();
        const dfu::Result<dfu::OperationHandle> handle = operations.launch(context);
        ASSERT_TRUE(handle.ok());
        ASSERT_TRUE(end.waitFor(5s)) << "the return did not end";
        const auto took = std::chrono::steady_clock::now() - launchedAt;

        dfu::DfuOperationContext done;
        ASSERT_EQ(operations.status(*handle, done), dfu::ResultCode::success);
        EXPECT_EQ(done.error, dfu::ResultCode::success);
        EXPECT_EQ(done.percent, 100);
        // Without a device coming back the return waits 1.5 s for one.
        EXPECT_LT(took, 700ms);
        // It came back without a DFU interface: the path stays the one it left under.
        EXPECT_EQ(done.path, bootLoaders[0].path);
        EXPECT_TRUE(fs::exists(fs::symlink_status(root / "dev/ttyACM0")));

        // The application's own device, with the manikin's USB ids, is no DFU device.
        std::unique_ptr<dfu::UsbDevice> application = bus->open("1-1");
        ASSERT_NE(application, nullptr);
        const std::vector<uint8_t> descriptor = deviceDescriptorOf(*application);
        ASSERT_EQ(descriptor.size(), 18u);
        EXPECT_EQ(descriptor[1], 1);
        EXPECT_EQ(descriptor[8] | (descriptor[9] << 8), 0x1a3a);
        EXPECT_EQ(descriptor[10] | (descriptor[11] << 8), 0x0012);
        EXPECT_FALSE(application->control({0x21, 3, 0, 0, 0}, {}).ok()) << "a DFU request must be refused";
        EXPECT_TRUE(dfu::listDfuInterfaces(*bus, dfu::InterfaceClass::dfuMode).empty());
        EXPECT_TRUE(dfu::listDfuInterfaces(*bus, dfu::InterfaceClass::application).empty());
    }
}

}  // namespace
}  // namespace bench
