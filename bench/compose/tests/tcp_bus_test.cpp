// The bench's USB bus over loopback TCP, through the DFU host library: the same devices as
// the bus folder, a whole erase, write and read-back, and a device that leaves the bus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

// Gives an empty string if the bench does not export the variable, which then fails the prefix
// check in the test.
std::string busSetting(const Bench& bench) {
    for (const auto& [name, value] : bench.environment()) {
        if (name == "VARDEX_USB_BUS") return value;
    }
    return {};
}

std::vector<uint8_t> deviceDescriptorOf(dfu::UsbDevice& device) {
    // The standard USB request for the device descriptor, which is 18 bytes long. A failed
    // transfer becomes an empty vector, so callers check the size before indexing.
    const dfu::TransferResult answer = device.control({0x80, 6, 0x0100, 0, 18}, {});
    return answer.ok() ? answer.data : std::vector<uint8_t>{};
}

// Runs an operation to its end: percent 100 or an error.
dfu::DfuOperationContext run(dfu::BackgroundOperations& operations, const dfu::DfuOperationContext& launchWith) {
    const dfu::Result<dfu::OperationHandle> handle = operations.launch(launchWith);
    EXPECT_TRUE(handle.ok());
    dfu::DfuOperationContext status;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 2 ms for at most 20 s. If the launch failed the loop is skipped and a default
    // status is returned, with the failure already recorded above.
    while (handle.ok() && std::chrono::steady_clock::now() < deadline) {
        operations.status(*handle, status);
        if (status.percent == 100 || status.error != dfu::ResultCode::success) break;
        std::this_thread::sleep_for(2ms);
    }
    // Stops the operation whether it finished or ran out of time, and takes its last status from
    // the same call.
    if (handle.ok()) operations.stop(*handle, &status);
    return status;
}

dfu::Image firmware(size_t size) {
    std::vector<uint8_t> data(size);
    // Mixing in the block number keeps the 256-byte blocks from being identical: byte 0 is 0,
    // while byte 256 is 0 ^ 1 = 1. Data written to the wrong block would therefore not compare
    // equal.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 31) ^ (i >> 8));
    return {0, "Internal Flash  ", {{0x08000000, std::move(data)}}, {}, 0};
}

TEST(UsbBusOverTcp, ServesTheFoldersDevicesUntilTheyLeave) {
    auto started = Bench::start(json::parse(kManikinInItsBootLoader), std::nullopt, {.usbOverTcp = true});
    ASSERT_TRUE(started) << started.error().message;
    const Bench& bench = **started;
    const std::string setting = busSetting(bench);
    // The system picks the port, so only the part before it can be compared.
    ASSERT_TRUE(setting.starts_with("tcp:127.0.0.1:")) << setting;
    auto bus = std::shared_ptr<dfu::UsbBus>(dfu::openLoopbackBus(setting));
    ASSERT_NE(bus, nullptr);
    // The same devices opened straight from the folder serve as the reference for what TCP must
    // show.
    const auto folder = dfu::openVirtualBus((bench.root().path() / "usb").string());

    EXPECT_EQ(bus->devices(), (std::vector<dfu::BusDevice>{{"1-1", "1"}}));
    EXPECT_EQ(bus->ports(), folder->ports());
    EXPECT_EQ(bus->openDevice("1-2").failure, dfu::OpenFailure::absent);
    // Joined to the bus folder this name leads back to the real socket of 1-1, so the device is
    // reported absent only because the name itself is refused.
    EXPECT_EQ(bus->openDevice("../usb/1-1").failure, dfu::OpenFailure::absent);
    // Stays open through the whole test, so that the check after the return to the application can
    // see this connection end.
    std::unique_ptr<dfu::UsbDevice> opened = bus->open("1-1");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(deviceDescriptorOf(*opened), deviceDescriptorOf(*folder->open("1-1")));

    const std::vector<dfu::DfuInterface> bootLoaders = dfu::listDfuInterfaces(*bus, dfu::InterfaceClass::dfuMode);
    ASSERT_EQ(bootLoaders.size(), 1u);
    dfu::Result<dfu::DfuDevice> device = dfu::DfuDevice::open(*bus, bootLoaders[0].path);
    ASSERT_TRUE(device.ok());
    const dfu::Result<std::vector<dfu::MappingEntry>> mapping = device->readMapping();
    ASSERT_TRUE(mapping.ok());
    ASSERT_FALSE(mapping->empty());

    // Erase, then write: the write reads every block back and compares it.
    dfu::BackgroundOperations operations(bus);
    for (const dfu::OperationCode operation : {dfu::OperationCode::erase, dfu::OperationCode::upgrade}) {
        // Built anew for each operation, because filtering takes the image by reference and the
        // context then takes it over. 70000 bytes are 34 blocks of 2048 with 368 left over, so the
        // size is not a whole number of transfers.
        dfu::Image image = firmware(70000);
        ASSERT_EQ(dfu::filterImageForOperation(image, mapping->front(), operation, false), dfu::ResultCode::success);
        dfu::DfuOperationContext context;
        context.operation = operation;
        context.path = bootLoaders[0].path;
        context.image = std::make_shared<const dfu::Image>(std::move(image));
        const dfu::DfuOperationContext done = run(operations, context);
        EXPECT_EQ(done.error, dfu::ResultCode::success) << static_cast<int>(operation);
        EXPECT_EQ(done.percent, 100);
        EXPECT_EQ(done.transferSize, 2048);
    }

    // Leaving DFU mode takes the boot loader off the bus: its open connection is gone.
    dfu::DfuOperationContext leave;
    leave.operation = dfu::OperationCode::returnToApplication;
    leave.path = bootLoaders[0].path;
    leave.image = std::make_shared<const dfu::Image>(dfu::createImageFromMapping(mapping->front()));
    EXPECT_EQ(run(operations, leave).error, dfu::ResultCode::success);
    // The device's socket closed when the boot loader left, the gateway passed that on by closing
    // the TCP connection, and the library reports it as gone instead of as an ordinary failed
    // transfer.
    EXPECT_EQ(opened->control({0x80, 6, 0x0100, 0, 18}, {}).status, dfu::TransferStatus::gone);
    // The application's own device is what the port holds now, over TCP as in the folder.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::vector<uint8_t> descriptor;
    // The port may be empty for a moment between the two devices, so failing to open it or to read
    // 18 bytes only means another try 10 ms later, for up to 5 s.
    while (descriptor.size() != 18 && std::chrono::steady_clock::now() < deadline) {
        if (auto application = bus->open("1-1")) descriptor = deviceDescriptorOf(*application);
        if (descriptor.size() != 18) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(descriptor.size(), 18u);
    // Descriptor fields are little-endian: bytes 0x3a and 0x1a make 0x3a | 0x1a00 = 0x1a3a, the
    // vendor given in the scenario.
    EXPECT_EQ(descriptor[8] | (descriptor[9] << 8), 0x1a3a);
    EXPECT_TRUE(dfu::listDfuInterfaces(*bus, dfu::InterfaceClass::dfuMode).empty());
}

// For a Windows program each device goes by the location text of its hub port, which a
// client takes as it comes ('#' and all) and opens by that name only.
TEST(UsbBusOverTcp, ServesAWindowsProgramEachDeviceUnderItsHubPortsLocationText) {
    auto started = Bench::start(json::parse(kManikinInItsBootLoader), std::nullopt,
                                {.usbOverTcp = true, .windowsDeviceNames = true});
    ASSERT_TRUE(started) << started.error().message;
    auto bus = std::shared_ptr<dfu::UsbBus>(dfu::openLoopbackBus(busSetting(**started)));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->devices(), (std::vector<dfu::BusDevice>{{"Port_#0001.Hub_#0001", "1"}}));
    EXPECT_EQ(bus->openDevice("1-1").failure, dfu::OpenFailure::absent);
    EXPECT_EQ(bus->openDevice("Port_#0002.Hub_#0001").failure, dfu::OpenFailure::absent);
    const std::vector<dfu::DfuInterface> bootLoaders = dfu::listDfuInterfaces(*bus, dfu::InterfaceClass::dfuMode);
    ASSERT_EQ(bootLoaders.size(), 1u);
    EXPECT_EQ(bootLoaders[0].portPath, "Port_#0001.Hub_#0001");
    std::unique_ptr<dfu::UsbDevice> opened = bus->open("Port_#0001.Hub_#0001");
    ASSERT_NE(opened, nullptr);
    const auto folder = dfu::openVirtualBus(((**started).root().path() / "usb").string());
    EXPECT_EQ(deviceDescriptorOf(*opened), deviceDescriptorOf(*folder->open("1-1")));
}

TEST(UsbBusOverTcp, AnAddressThatIsNoLoopbackBusOpensNothing) {
    // A host name in place of the numeric address, a port of zero, and an address outside
    // loopback: each breaks a different part of the setting.
    for (const char* address : {"tcp:localhost:5000", "tcp:127.0.0.1:0", "tcp:192.168.0.1:5000"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(dfu::openLoopbackBus(address), nullptr);
    }
}

}  // namespace
}  // namespace bench
