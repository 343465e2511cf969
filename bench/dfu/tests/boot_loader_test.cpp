/*
 * Tests the flash model directly and the boot loader through the requests a DFU host would send. A
 * small helper wraps a loader, builds the setups and polls the status until the device stops being
 * busy, so most steps are one call whose status bytes are compared. Byte 0 of a status is the
 * error code, bytes 1 to 3 the poll time and byte 4 the state. The tests run in real time, because
 * the helper sleeps for as long as the device asks.
 */
#include <gtest/gtest.h>

#include <thread>

#include "boot_loader.h"
#include "flash_memory.h"

namespace bench {
namespace {

// 0x21 is a class request to an interface from host to device; 0xA1 is the same with the direction
// bit 0x80 set.
UsbSetup classOut(uint8_t request, uint16_t value, uint16_t length) { return {0x21, request, value, 0, length}; }
UsbSetup classIn(uint8_t request, uint16_t length) { return {0xA1, request, 0, 0, length}; }

struct Exchange {
    explicit Exchange(DfuKnobs knobs = DfuKnobs()) : loader(std::move(knobs)) {}

    UsbAnswer download(uint16_t block, std::vector<uint8_t> data) {
        return loader.handle(classOut(1, block, static_cast<uint16_t>(data.size())), data);
    }
    // Request 3 is GETSTATUS, whose answer is six bytes long. A stalled query would leave the
    // vector empty, so callers that index it rely on an accepted one.
    std::vector<uint8_t> status() { return loader.handle(classIn(3, 6), {}).data; }
    // Download then poll until the device is no longer busy; returns the final status.
    std::vector<uint8_t> settle(uint16_t block, std::vector<uint8_t> data) {
        EXPECT_FALSE(download(block, std::move(data)).stall);
        return untilIdle();
    }
    // Waits what the device asks for between queries, as a host does.
    std::vector<uint8_t> untilIdle() {
        std::vector<uint8_t> answer = status();
        // State 4 is dfuDNBUSY. The poll time is little-endian, and its low two bytes are enough
        // for the waits used here.
        while (answer[4] == 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(answer[1] | (answer[2] << 8)));
            answer = status();
        }
        return answer;
    }

    BootLoader loader;
};

TEST(FlashRegion, DescribesItselfAndRefusesUnerasedWrites) {
    FlashRegion flash(
        "Internal Flash  ",
        {{0x08000000, 16384, true, true}, {0x08004000, 16384, true, true}, {0x08008000, 65536, true, true}});
    EXPECT_EQ(flash.describe(), "@Internal Flash  /0x08000000/02*016Kg,01*064Kg");
    FlashRegion options("Option Bytes  ", {{0x1FFFC000, 16, false, true}});
    EXPECT_EQ(options.describe(), "@Option Bytes  /0x1FFFC000/01*016 e");

    const std::vector<uint8_t> data{1, 2, 3};
    // Three bytes from 0x08003FFE cross into the second sector at 0x08004000, so one write covers
    // two sectors.
    EXPECT_EQ(flash.write(0x08003FFE, data), FlashResult::ok);
    // Starts on the 2 written just before, so the first byte is already not erased.
    EXPECT_EQ(flash.write(0x08003FFF, data), FlashResult::notErased);
    // The sectors add up to 0x18000 bytes, which makes 0x08017FFF the last address; two of the
    // three bytes fall beyond it.
    EXPECT_EQ(flash.write(0x08017FFF, data), FlashResult::outsideMemory);
    EXPECT_EQ(flash.eraseSector(0x08000000), FlashResult::ok);
    // Only the first sector was erased, so the 3 in the second one survives.
    EXPECT_EQ(flash.read(0x08003FFE, 3), (std::vector<uint8_t>{0xFF, 0xFF, 3}));
    EXPECT_EQ(options.write(0x1FFFC000, data), FlashResult::ok);
    // Option bytes are writeable but not erasable, so a second write needs no erase.
    EXPECT_EQ(options.write(0x1FFFC000, data), FlashResult::ok);
    EXPECT_EQ(options.eraseSector(0x1FFFC000), FlashResult::notErasable);
}

TEST(BootLoader, WritesAtPointerPlusBlockOffsets) {
    Exchange device;
    // Block 0 carries commands: 0x41 erases the sector at the little-endian address that follows,
    // 0x21 sets the pointer. State 5 is dfuDNLOAD-IDLE.
    EXPECT_EQ(device.settle(0, {0x41, 0x00, 0x00, 0x00, 0x08})[4], 5);
    EXPECT_EQ(device.settle(0, {0x21, 0x00, 0x00, 0x00, 0x08})[4], 5);
    EXPECT_EQ(device.settle(3, {0xAB, 0xCD})[4], 5);
    // Data blocks count from 2, so block 3 lands at pointer + (3 - 2) * 2048 = 0x08000800.
    EXPECT_EQ(device.loader.internalFlash().read(0x08000800, 2), (std::vector<uint8_t>{0xAB, 0xCD}));
    // One byte more than the default transfer size of 2048 is refused.
    EXPECT_TRUE(device.download(2, std::vector<uint8_t>(2049, 0)).stall);
}

TEST(BootLoader, ErrorStatesAndRecovery) {
    Exchange device;
    // Writing unerased memory: errCHECK_ERASED, then CLRSTATUS brings dfuIDLE back.
    EXPECT_EQ(device.settle(2, {1})[4], 5);
    // The same block again without an erase in between. State 10 is dfuERROR, in which the next
    // download stalls until request 4, CLRSTATUS, is sent.
    const std::vector<uint8_t> failed = device.settle(2, {1});
    EXPECT_EQ(failed[0], 5);
    EXPECT_EQ(failed[4], 10);
    EXPECT_TRUE(device.download(2, {1}).stall);
    EXPECT_FALSE(device.loader.handle(classOut(4, 0, 0), {}).stall);
    EXPECT_EQ(device.status()[4], 2);
    // CLRSTATUS outside dfuERROR and an unknown command both stall into dfuERROR.
    EXPECT_TRUE(device.loader.handle(classOut(4, 0, 0), {}).stall);
    // Error 15 is errSTALLEDPKT, reported together with state 10.
    EXPECT_EQ(device.status(), (std::vector<uint8_t>{15, 0, 0, 0, 10, 0}));
    EXPECT_FALSE(device.loader.handle(classOut(4, 0, 0), {}).stall);
    EXPECT_TRUE(device.download(0, {0x55}).stall);
}

// "times" stages a fault that outlasts some attempts and then lets one through.
TEST(BootLoader, AFaultFiresAsManyTimesAsItIsToldUnlessItRepeats) {
    for (const bool repeat : {false, true}) {
        DfuKnobs knobs;
        knobs.faults.errorOnBlock = 2;
        knobs.faults.times = 2;
        knobs.faults.repeat = repeat;
        Exchange device(knobs);
        std::vector<uint8_t> outcomes;
        for (int attempt = 0; attempt < 4; ++attempt) {
            // Each attempt erases first; otherwise a write that succeeded earlier would make the
            // next one fail for a different reason.
            EXPECT_EQ(device.settle(0, {0x41, 0x00, 0x00, 0x00, 0x08})[4], 5);
            EXPECT_EQ(device.settle(0, {0x21, 0x00, 0x00, 0x00, 0x08})[4], 5);
            const std::vector<uint8_t> written = device.settle(2, {0xAB});
            outcomes.push_back(written[0]);
            // Without clearing the error, the erase of the next attempt would stall.
            if (written[4] == 10) {
                EXPECT_FALSE(device.loader.handle(classOut(4, 0, 0), {}).stall);
            }
        }
        // With times 2, the first two writes report error 3 (errWRITE) and the last two succeed
        // with 0; with repeat set, all four report 3.
        const uint8_t lastTwo = repeat ? 3 : 0;
        EXPECT_EQ(outcomes, (std::vector<uint8_t>{3, 3, lastTwo, lastTwo})) << "repeat " << repeat;
    }
}

// What a host verifying its writes does: pointer, abort to dfuIDLE, upload blocks from 2.
TEST(BootLoader, UploadsFromThePointerAndACorruptedWriteReadsBackWrong) {
    DfuKnobs knobs;
    // With four-byte transfers, block 2 covers 0x08000000 to 0x08000003 and block 3 the next four,
    // so the corrupted address is the second byte of block 3.
    knobs.transferSize = 4;
    knobs.faults.corruptByteAt = 0x08000005;
    Exchange device(knobs);
    const auto upload = [&](uint16_t block, uint16_t length) {
        return device.loader.handle({0xA1, 2, block, 0, length}, {});
    };
    const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(device.settle(0, {0x41, 0x00, 0x00, 0x00, 0x08})[4], 5);
        EXPECT_EQ(device.settle(0, {0x21, 0x00, 0x00, 0x00, 0x08})[4], 5);
        EXPECT_EQ(device.settle(2, {1, 2, 3, 4})[4], 5);
        EXPECT_EQ(device.settle(3, {5, 6, 7, 8})[4], 5);
        // Uploading straight after a download is refused: the host must abort first.
        EXPECT_TRUE(upload(2, 4).stall);
        // The stalled upload left the device in dfuERROR, so the error is cleared before the
        // pointer is set again.
        EXPECT_FALSE(device.loader.handle(classOut(4, 0, 0), {}).stall);
        EXPECT_EQ(device.settle(0, {0x21, 0x00, 0x00, 0x00, 0x08})[4], 5);
        // Request 6 is ABORT. It takes the device from dfuDNLOAD-IDLE to dfuIDLE, where an upload
        // is accepted.
        EXPECT_FALSE(device.loader.handle(classOut(6, 0, 0), {}).stall);
        const UsbAnswer first = upload(2, 4);
        const UsbAnswer second = upload(3, 4);
        ASSERT_FALSE(first.stall);
        ASSERT_FALSE(second.stall);
        std::vector<uint8_t> read = first.data;
        read.insert(read.end(), second.data.begin(), second.data.end());
        // The knob fires once (times 1): the second attempt reads back what it wrote.
        std::vector<uint8_t> expected = data;
        // Index 5 holds 6, and the corrupted write reads back as its complement, 0xF9.
        if (attempt == 0) expected[5] = static_cast<uint8_t>(~6);
        EXPECT_EQ(read, expected) << "attempt " << attempt;
        // State 9 is dfuUPLOAD-IDLE; the abort after it lets the next attempt begin with a
        // download.
        EXPECT_EQ(device.status()[4], 9);
        EXPECT_FALSE(device.loader.handle(classOut(6, 0, 0), {}).stall);
    }
}

TEST(BootLoader, EarlyStatusQueriesStayBusyAndLeavingEndsOnTheBus) {
    DfuKnobs knobs;
    knobs.erasePollMs = 200;
    Exchange device(knobs);
    EXPECT_FALSE(device.download(0, {0x41, 0x00, 0x00, 0x00, 0x08}).stall);
    EXPECT_EQ(device.status(), (std::vector<uint8_t>{0, 200, 0, 0, 4, 0}));
    // Asked again without waiting, the device is still busy and again names a time to wait.
    const std::vector<uint8_t> early = device.status();
    EXPECT_EQ(early[4], 4);
    EXPECT_GT(early[1], 0);
    // Still 200 after two busy answers, so the early query did not add to it.
    EXPECT_EQ(device.loader.announcedPollMs(), 200u);
    EXPECT_EQ(device.loader.takeEvent(), BusEvent::none);
    EXPECT_EQ(device.untilIdle()[4], 5);
    // An empty download ends the transfer. The status query after it reports state 7, dfuMANIFEST,
    // and the leave event is then pending.
    EXPECT_FALSE(device.download(0, {}).stall);
    EXPECT_EQ(device.status()[4], 7);
    EXPECT_EQ(device.loader.takeEvent(), BusEvent::leaveDfuMode);
}

}  // namespace
}  // namespace bench
