/*
 * Drives whole firmware operations through BackgroundOperations against a simulated boot loader on
 * a virtual bus, and checks both the reported status and the resulting flash contents. start()
 * puts the simulated device and the bus on the same scratch folder; a test then reads the device's
 * mapping, filters an image for one operation, launches it and polls until it ends. An upgrade
 * needs memory that an erase has cleared before, so writes normally go through eraseAndWrite. When
 * the device goes back to its application, its callback delivers the firmware version through the
 * promise left_.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "bench/dfu/dfu_personality.h"
#include "dfu/background_operations.h"
#include "dfu/dfu_device.h"
#include "dfu/testing/scratch_folder.h"

namespace dfu {
namespace {

using namespace std::chrono_literals;

// The SIM-DFU part tells this device from another one with the same vendor and product IDs;
// LaunchRefusesBadContexts swaps just that part to name a device that is not there.
constexpr const char* expectedPath = "\\\\?\\usb#vid_0483&pid_df11#SIM-DFU#{3fe809ab-fb91-4cb5-a643-69670d52366e}";

class DeviceOperations : public ::testing::Test {
protected:
    // The folder comes first because the device and the bus are both given its path, and the
    // device enters before the bus is opened on it. Knobs are handed over when the device is
    // built, so faults must be set before this call.
    void start(bench::DfuKnobs knobs = bench::DfuKnobs()) {
        folder_ = std::make_unique<testing::ScratchFolder>("dfu-ops");
        device_ = std::make_unique<bench::DfuPersonality>(folder_->string(), "1-1", knobs);
        ASSERT_TRUE(device_->enter([this](const std::string& version) { left_.set_value(version); }));
        bus_ = openVirtualBus(folder_->string());
        operations_ = std::make_unique<BackgroundOperations>(bus_);
    }
    // Takes things down in the reverse of the order start() built them: the operations that use
    // the device, then the device, then its folder. Resetting an empty pointer does nothing, so
    // this may run before the first start() and again after a test body has called it.
    void TearDown() override {
        operations_.reset();
        device_.reset();
        folder_.reset();
    }

    // Opens the device for this one reading; the local object is gone on return, before an
    // operation is launched. The first entry is the internal flash, the second the option bytes.
    MappingEntry flashMapping() {
        Result<DfuDevice> device = DfuDevice::open(*bus_, expectedPath);
        EXPECT_TRUE(device.ok());
        return device->readMapping()->front();
    }

    // Takes the image by value because filtering changes it: the caller's image stays whole and
    // can be filtered again for the next operation. Filtering has to come before the move, since
    // the context holds the image as constant.
    DfuOperationContext context(OperationCode operation, Image image, const MappingEntry& target) {
        EXPECT_EQ(filterImageForOperation(image, target, operation, false), ResultCode::success);
        DfuOperationContext result;
        result.operation = operation;
        result.path = expectedPath;
        result.image = std::make_shared<const Image>(std::move(image));
        return result;
    }

    // Runs an operation to its end: percent 100 or an error.
    DfuOperationContext run(const DfuOperationContext& launchWith) {
        Result<OperationHandle> handle = operations_->launch(launchWith);
        EXPECT_TRUE(handle.ok());
        DfuOperationContext status;
        // A backstop for an operation that hangs. Such a run comes back without an error but below
        // 100 percent, so a result is complete when percent says so, not merely when error is
        // success.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            operations_->status(*handle, status);
            if (status.percent == 100 || status.error != ResultCode::success) break;
            std::this_thread::sleep_for(2ms);
        }
        operations_->stop(*handle, &status);
        return status;
    }

    // A failed erase is returned as it is and the write is skipped, which lets a fault test see
    // the erase's own error.
    DfuOperationContext eraseAndWrite(const Image& image) {
        const MappingEntry target = flashMapping();
        const DfuOperationContext erased = run(context(OperationCode::erase, image, target));
        if (erased.error != ResultCode::success) return erased;
        return run(context(OperationCode::upgrade, image, target));
    }

    std::unique_ptr<testing::ScratchFolder> folder_;
    std::unique_ptr<bench::DfuPersonality> device_;
    std::shared_ptr<UsbBus> bus_;
    std::unique_ptr<BackgroundOperations> operations_;
    // Fulfilled by the callback given to enter(). A promise takes one value and hands out one
    // future, so a test that starts another device replaces it first.
    std::promise<std::string> left_;
};

// `size` leaves room for the version marker at 0x200.
Image firmware(size_t size, const std::string& version) {
    std::vector<uint8_t> data(std::max<size_t>(size, 0x240));
    // The product alone repeats after 256 bytes; mixing in the higher bits of the index makes
    // neighbouring stretches differ, so a block written to the wrong place shows. Byte 0 is 0,
    // byte 256 is 1 and byte 2048 is 8.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 31) ^ (i >> 8));
    const std::string marker = "VERSION=" + version;
    std::copy(marker.begin(), marker.end(), data.begin() + 0x200);
    // Ends the version text; otherwise the pattern bytes that follow would run on from it. For
    // "4.2.1" the marker is 13 characters long and the zero lands at 0x20D.
    data[0x200 + marker.size()] = 0;
    return {0, "Internal Flash  ", {{0x08000000, std::move(data)}}, {}, 0};
}

TEST_F(DeviceOperations, ListsTheBootLoaderWithItsMapping) {
    start();
    const std::vector<DfuInterface> found = listDfuInterfaces(*bus_, InterfaceClass::dfuMode);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, expectedPath);
    EXPECT_EQ(found[0].description.value_or(""), "STM Device in DFU Mode");
    EXPECT_TRUE(listDfuInterfaces(*bus_, InterfaceClass::application).empty());

    // The same path in upper case must open the same device, so the comparison of paths ignores
    // case.
    Result<DfuDevice> device =
        DfuDevice::open(*bus_, "\\\\?\\USB#VID_0483&PID_DF11#SIM-DFU#{3FE809AB-FB91-4CB5-A643-69670D52366E}");
    ASSERT_TRUE(device.ok());
    EXPECT_EQ(device->deviceDescriptor().vendorId(), 0x0483);
    EXPECT_EQ(device->dfuDescriptor()->dfuVersion(), 0x011A);
    const Result<std::vector<MappingEntry>> mapping = device->readMapping();
    ASSERT_TRUE(mapping.ok());
    ASSERT_EQ(mapping->size(), 2u);
    // The second argument of parseMapping is the alternate setting, so the flash must be read from
    // setting 0 and the option bytes from setting 1.
    EXPECT_EQ((*mapping)[0], *parseMapping("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg", 0));
    EXPECT_EQ((*mapping)[1], *parseMapping("@Option Bytes  /0x1FFFC000/01*016 e", 1));
}

TEST_F(DeviceOperations, ErasesWritesAndReturnsToTheApplication) {
    start();
    // The first four sectors hold 65536 bytes, so 70000 bytes reach 4464 bytes into the 64K sector
    // and the erase has to cover two sector sizes. At 2048 bytes a block the last block is a short
    // one of 368 bytes.
    const Image image = firmware(70000, "4.2.1");
    const DfuOperationContext written = eraseAndWrite(image);
    ASSERT_EQ(written.error, ResultCode::success);
    EXPECT_EQ(written.percent, 100);
    EXPECT_EQ(written.transferSize, 2048);
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 70000), image.elements[0].data);
    // The bytes just past the image still read as erased flash, so the short last block was not
    // filled up with other data.
    EXPECT_EQ(device_->readInternalFlash(0x08000000 + 70000, 4), std::vector<uint8_t>(4, 0xFF));

    // Returning to the application carries an address but no data, so an image made from the
    // mapping alone will do.
    const DfuOperationContext returned =
        run(context(OperationCode::returnToApplication, createImageFromMapping(flashMapping()), flashMapping()));
    EXPECT_EQ(returned.error, ResultCode::success);
    EXPECT_EQ(returned.percent, 100);
    EXPECT_EQ(returned.path, expectedPath);
    auto version = left_.get_future();
    // Waiting with a limit turns a callback that does not come into a failure; get() on its own
    // would block for good.
    ASSERT_EQ(version.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(version.get(), "4.2.1");
    EXPECT_FALSE(device_->onBus());
}

TEST_F(DeviceOperations, ReportsDeviceFaultsWithTheirStatus) {
    struct Case {
        const char* what;
        void (*set)(bench::DfuFaults&);
        ResultCode error;
        // Byte 0 of the last status answer, numbered as in the DFU standard: 3 is a write error, 4
        // an erase error, 15 an unexpected stall. The unplugged cases expect 0, as the device
        // reported no error before it went.
        uint8_t status;
        uint32_t request;
    };
    const std::vector<Case> cases = {
        {"erase failure", [](bench::DfuFaults& f) { f.eraseFailure = true; }, ResultCode::dfuError, 4, 0x0F000000},
        {"error on a block", [](bench::DfuFaults& f) { f.errorOnBlock = 4; }, ResultCode::dfuError, 3, 0x0F000000},
        {"stalled block", [](bench::DfuFaults& f) { f.stallOnBlock = 3; }, ResultCode::dfuError, 15, 0x0F000000},
        {"unplug during erase", [](bench::DfuFaults& f) { f.unplugDuringErase = true; }, ResultCode::deviceGone, 0,
         0x0F000000},
        {"unplug during download", [](bench::DfuFaults& f) { f.unplugDuringDownload = true; }, ResultCode::deviceGone,
         0, 0x0F000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        // The previous round's promise may have been used, and the new device's callback will
        // write to this one.
        left_ = {};
        bench::DfuKnobs knobs;
        c.set(knobs.faults);
        start(knobs);
        // 20000 bytes make ten blocks of 2048, so the faults set on blocks 3 and 4 strike while
        // data is still being sent.
        const DfuOperationContext failed = eraseAndWrite(firmware(20000, "1"));
        EXPECT_EQ(failed.error, c.error);
        EXPECT_EQ(failed.lastStatus[0], c.status);
        EXPECT_EQ(failed.request, c.request);
        EXPECT_LT(failed.percent, 100);
    }
}

TEST_F(DeviceOperations, WriteToUnerasedMemoryIsRefusedAndTheDeviceRecovers) {
    start();
    const Image image = firmware(4096, "1");
    ASSERT_EQ(eraseAndWrite(image).error, ResultCode::success);
    // The same data again, but without an erase in between.
    const DfuOperationContext again = run(context(OperationCode::upgrade, image, flashMapping()));
    EXPECT_EQ(again.error, ResultCode::dfuError);
    EXPECT_EQ(again.lastStatus[0], 5);
    // Byte 4 of the status answer is the device's state, and 10 is the DFU error state. The next
    // operation starts from there and has to bring the device back to idle before its erase can
    // work.
    EXPECT_EQ(again.lastStatus[4], 10);
    EXPECT_EQ(eraseAndWrite(image).error, ResultCode::success);
}

TEST_F(DeviceOperations, AStoppedOperationLeavesADeviceTheNextOneRecovers) {
    bench::DfuKnobs knobs;
    // Slows the download so that polling every 2 ms can catch it between its first blocks and its
    // end.
    knobs.downloadPollMs = 100;
    start(knobs);
    const Image image = firmware(20000, "1");
    const MappingEntry target = flashMapping();
    ASSERT_EQ(run(context(OperationCode::erase, image, target)).error, ResultCode::success);
    const Result<OperationHandle> handle = operations_->launch(context(OperationCode::upgrade, image, target));
    ASSERT_TRUE(handle.ok());
    // Stopped in the middle of the download: once some blocks are written.
    DfuOperationContext running;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        std::this_thread::sleep_for(2ms);
        operations_->status(*handle, running);
    } while (running.block < 3 && std::chrono::steady_clock::now() < deadline);
    // Tells a download that got under way from a loop that ran into its deadline.
    ASSERT_GE(running.block, 3u);
    DfuOperationContext stopped;
    EXPECT_EQ(operations_->stop(*handle, &stopped), ResultCode::success);
    EXPECT_LT(stopped.percent, 100);
    // Stopping is not an error: the status keeps success, and the low percentage is what shows
    // that the work is unfinished.
    EXPECT_EQ(stopped.error, ResultCode::success);

    // The device was left in the middle of a download, so this erase first has to get it out of
    // that state; the flash comparison then proves that nothing of the broken-off write remains.
    const DfuOperationContext again = eraseAndWrite(image);
    EXPECT_EQ(again.error, ResultCode::success);
    EXPECT_EQ(device_->readInternalFlash(0x08000000, 20000), image.elements[0].data);
}

// The bench's flash takes one byte wrong once: the read-back names it, a second attempt
// writes it right, and the device still returns to its application afterwards.
TEST_F(DeviceOperations, TheReadBackFindsAByteTheFlashTookWrong) {
    bench::DfuKnobs knobs;
    // Offset 0x1234 lies inside the 20000 bytes and away from the version marker at 0x200, so the
    // version read at the end does not depend on the fault.
    knobs.faults.corruptByteAt = 0x08001234;
    start(knobs);
    const Image image = firmware(20000, "4.2.2");
    const MappingEntry target = flashMapping();
    ASSERT_EQ(eraseAndWrite(image).error, ResultCode::success);
    // An upload with an image reads the flash back and compares it with that image. The write
    // before it reported success, so this comparison is what brings the wrong byte to light.
    const DfuOperationContext differs = run(context(OperationCode::upload, image, target));
    EXPECT_EQ(differs.error, ResultCode::verifyMismatch);
    EXPECT_EQ(differs.firstDifference, 0x08001234u);
    EXPECT_EQ(differs.request, static_cast<uint32_t>(RequestCode::upload));
    // Offset 0x1234 is 4660, which at 2048 bytes a block lies in the third data block. Data blocks
    // are numbered from 2 in ST's DFU protocol, which makes the third one 4.
    EXPECT_EQ(differs.block, 4u);

    ASSERT_EQ(eraseAndWrite(image).error, ResultCode::success);
    const DfuOperationContext matches = run(context(OperationCode::upload, image, target));
    EXPECT_EQ(matches.error, ResultCode::success);
    EXPECT_EQ(matches.percent, 100);
    const DfuOperationContext returned =
        run(context(OperationCode::returnToApplication, createImageFromMapping(target), target));
    EXPECT_EQ(returned.error, ResultCode::success);
    auto version = left_.get_future();
    ASSERT_EQ(version.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(version.get(), "4.2.2");
}

TEST_F(DeviceOperations, LaunchRefusesBadContexts) {
    start();
    DfuOperationContext noImage;
    noImage.path = expectedPath;
    EXPECT_EQ(operations_->launch(noImage).code(), ResultCode::badParameter);
    // An upload without an image has nothing to compare with, and is told apart from the plain
    // missing image above by its own code.
    DfuOperationContext uploadToFile = noImage;
    uploadToFile.operation = OperationCode::upload;
    EXPECT_EQ(operations_->launch(uploadToFile).code(), ResultCode::unsupported);
    DfuOperationContext noPath = context(OperationCode::erase, firmware(1024, "1"), flashMapping());
    noPath.path.clear();
    EXPECT_EQ(operations_->launch(noPath).code(), ResultCode::badParameter);
    DfuOperationContext gone = context(OperationCode::erase, firmware(1024, "1"), flashMapping());
    gone.path = "\\\\?\\usb#vid_0483&pid_df11#OTHER#{3fe809ab-fb91-4cb5-a643-69670d52366e}";
    // The path is well formed, so launch accepts it; the missing device comes out later, as the
    // error of the running operation.
    EXPECT_EQ(run(gone).error, ResultCode::deviceGone);
}

}  // namespace
}  // namespace dfu
