/*
 * Runs the verify operation of BackgroundOperations against a simulated DfuSe boot loader and
 * checks the exact order of requests, the reported error and the address of the first difference.
 * verifyOn puts a ReadBackLoader behind a ScriptedBus, launches an upload with an image attached
 * and polls until it ends. The test and the bus share the loader, so a test can alter its memory
 * before the run and read its log and state afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "dfu/background_operations.h"
#include "dfu/testing/scripted_bus.h"
#include "dfu/testing/virtual_clock.h"

namespace dfu {
namespace {

using namespace std::chrono_literals;
using testing::DescriptorTable;
using testing::ScriptedBus;
using testing::VirtualClock;

constexpr const char* devicePath = "\\\\?\\usb#vid_0483&pid_df11#READBACK#{3fe809ab-fb91-4cb5-a643-69670d52366e}";
constexpr const char* flashTarget = "@Internal Flash  /0x08000000/04*016Kg";
constexpr uint32_t flashBase = 0x08000000;
constexpr uint16_t transferSize = 2048;

// A DfuSe boot loader over 64 KiB of memory that records the DFU requests it is sent.
struct ReadBackLoader {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0xFF);
    bool uploads = true;
    uint8_t state = 2;
    uint8_t status = 0;
    uint32_t pointer = flashBase;
    std::vector<std::string> log;

    TransferResult handle(const SetupPacket& setup, std::span<const uint8_t> out) {
        if (setup.requestType == 0x01 && setup.request == 11) return ok();
        if (setup.requestType == 0x21 && setup.request == 1) return download(setup.value, out);
        if (setup.requestType == 0xA1 && setup.request == 2) return upload(setup.value, setup.length);
        if (setup.requestType == 0xA1 && setup.request == 3) {
            // One status poll ends a download: state 3 becomes 5, which upload refuses, so an
            // abort has to bring the loader back to 2 before reading.
            if (state == 3) state = 5;
            return {TransferStatus::ok, {status, 0, 0, 0, state, 0}};
        }
        if (setup.requestType == 0x21 && setup.request == 4) {
            log.push_back("CLRSTATUS");
            state = 2;
            status = 0;
            return ok();
        }
        if (setup.requestType == 0x21 && setup.request == 6) {
            log.push_back("ABORT");
            state = 2;
            return ok();
        }
        return stall();
    }

    TransferResult download(uint16_t block, std::span<const uint8_t> out) {
        // Block 0 with five bytes starting with 0x21 sets the address, low byte first: 21 00 30 00
        // 08 gives 0x08003000, logged as POINTER 12288. Other downloads change the state alone.
        if (block == 0 && out.size() == 5 && out[0] == 0x21) {
            pointer = static_cast<uint32_t>(out[1] | out[2] << 8 | out[3] << 16 | out[4] << 24);
            log.push_back("POINTER " + std::to_string(pointer - flashBase));
        }
        state = 3;
        return ok();
    }

    TransferResult upload(uint16_t block, uint16_t length) {
        // Logged before the check, so a refused upload shows in the log too.
        log.push_back("UPLOAD " + std::to_string(block) + " " + std::to_string(length));
        if (!uploads || (state != 2 && state != 9) || block < 2) return stall();
        // Data blocks count from 2: with the pointer at the base, block 4 starts at 2 * 2048 =
        // 4096, and a length of 904 ends at 5000.
        const size_t offset = pointer - flashBase + size_t{block - 2u} * transferSize;
        state = 9;
        return {TransferStatus::ok,
                {memory.begin() + static_cast<std::ptrdiff_t>(offset),
                 memory.begin() + static_cast<std::ptrdiff_t>(offset + length)}};
    }

    static TransferResult ok() { return {TransferStatus::ok, {}}; }
    TransferResult stall() {
        state = 10;
        status = 15;
        return {TransferStatus::stall, {}};
    }
};

struct Verified {
    DfuOperationContext context;
    std::vector<std::string> log;
};

Verified verifyOn(std::shared_ptr<ReadBackLoader> loader, const Image& image) {
    auto bus = std::make_shared<ScriptedBus>();
    bus->attach(
        "1-1", {DescriptorTable::bootLoader("READBACK", {flashTarget}),
                [loader](const SetupPacket& setup, std::span<const uint8_t> out) { return loader->handle(setup, out); },
                OpenFailure::none});
    BackgroundOperations operations(bus, std::make_shared<VirtualClock>());
    DfuOperationContext context;
    context.operation = OperationCode::upload;
    context.path = devicePath;
    context.image = std::make_shared<const Image>(image);
    const Result<OperationHandle> handle = operations.launch(context);
    EXPECT_TRUE(handle.ok());
    Verified run;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The real clock bounds the polling, so an operation that neither finishes nor fails leaves
    // the loop after 10 s.
    do {
        std::this_thread::sleep_for(1ms);
        operations.status(*handle, run.context);
    } while (run.context.percent != 100 && run.context.error == ResultCode::success &&
             std::chrono::steady_clock::now() < deadline);
    operations.stop(*handle, &run.context);
    // Copied after stop, so requests logged while the operation winds down are included.
    run.log = loader->log;
    return run;
}

// Two elements: 5000 bytes at the start (three uploads, the last short) and 16 at 0x3000.
Image writtenImage(const ReadBackLoader& loader) {
    Image image{0, "Internal Flash", {{flashBase, {}}, {flashBase + 0x3000, {}}}, {}, 0};
    // The data is copied from the loader, so the image matches until a test changes the memory.
    image.elements[0].data.assign(loader.memory.begin(), loader.memory.begin() + 5000);
    image.elements[1].data.assign(loader.memory.begin() + 0x3000, loader.memory.begin() + 0x3010);
    return image;
}

std::shared_ptr<ReadBackLoader> loaderWithFirmware() {
    auto loader = std::make_shared<ReadBackLoader>();
    // i * 7 alone repeats every 256 bytes, so the added i >> 9 tells blocks apart: byte 0 is 0,
    // byte 2048 is 4 and byte 0x3000 is 24. Data from a wrong block would not compare equal.
    for (size_t i = 0; i < loader->memory.size(); ++i) loader->memory[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return loader;
}

TEST(Verify, ReadsEachElementBackFromItsAddressInBlocksOfTheTransferSize) {
    auto loader = loaderWithFirmware();
    const Verified run = verifyOn(loader, writtenImage(*loader));
    EXPECT_EQ(run.context.error, ResultCode::success);
    EXPECT_EQ(run.context.percent, 100);
    // Each address is followed by an abort to leave state 5, and each element's reads by another
    // to leave state 9. The second element starts again at block 2 because its pointer is 12288,
    // that is 0x3000.
    EXPECT_EQ(run.log, (std::vector<std::string>{"POINTER 0", "ABORT", "UPLOAD 2 2048", "UPLOAD 3 2048", "UPLOAD 4 904",
                                                 "ABORT", "POINTER 12288", "ABORT", "UPLOAD 2 16", "ABORT"}));
}

TEST(Verify, TellsTheAddressOfTheFirstByteThatDiffers) {
    struct Case {
        const char* what;
        size_t offset;
    };
    for (const Case c : {Case{"in the first block", 0x10}, Case{"in the short last block", 4999},
                         Case{"in the second element", 0x300F}}) {
        SCOPED_TRACE(c.what);
        auto loader = loaderWithFirmware();
        const Image image = writtenImage(*loader);
        loader->memory[c.offset] ^= 0x01;
        loader->memory[c.offset - 1] ^= 0x01;  // an earlier difference in the same block wins
        const Verified run = verifyOn(loader, image);
        EXPECT_EQ(run.context.error, ResultCode::verifyMismatch);
        // For offset 4999, bytes 4998 and 4999 differ, and flashBase + 4998 is expected.
        EXPECT_EQ(run.context.firstDifference, flashBase + c.offset - 1);
        EXPECT_NE(run.context.percent, 100);
    }
    EXPECT_EQ(verifyErrorText(0x08001234), "Verify error at address 0x08001234");
}

TEST(Verify, ABootLoaderThatRefusesUploadsIsNotSupportedAndLeftUsable) {
    auto loader = loaderWithFirmware();
    loader->uploads = false;
    const Verified run = verifyOn(loader, writtenImage(*loader));
    EXPECT_EQ(run.context.error, ResultCode::unsupported);
    EXPECT_EQ(run.context.lastStatus[0], 15);  // errSTALLEDPKT, as the device told it
    // The first upload is logged and stalls; the error is then cleared and the second element is
    // not tried.
    EXPECT_EQ(run.log, (std::vector<std::string>{"POINTER 0", "ABORT", "UPLOAD 2 2048", "CLRSTATUS"}));
    EXPECT_EQ(loader->state, 2);
}

}  // namespace
}  // namespace dfu
