#pragma once
// The DFU side of a simulated manikin: an STM32-like system boot loader with its
// descriptors, its DFU state machine, the commands carried in download block 0, its
// memories and the fault knobs.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/dfu/dfu_knobs.h"
#include "flash_memory.h"
#include "usb_request.h"

namespace bench {

// What the device does after answering a request.
enum class BusEvent { none, unplugForAWhile, leaveDfuMode };

class BootLoader {
public:
    explicit BootLoader(DfuKnobs knobs);

    UsbAnswer handle(const UsbSetup& setup, std::span<const uint8_t> data);
    // Taken once after each request.
    BusEvent takeEvent();
    // Back on the bus after an unplug: a fresh USB reset, memories kept.
    void reset();

    const FlashRegion& internalFlash() const { return regions_.front(); }
    // From the first erase command to the manifest, as the device saw them; nothing until
    // both happened since `startWriteSpan`.
    std::optional<std::chrono::nanoseconds> writeSpan() const;
    void startWriteSpan();
    uint64_t announcedPollMs() const { return announcedPollMs_; }

private:
    enum class Pending { none, setAddress, erasePage, massErase, write, fail };

    UsbAnswer standardRequest(const UsbSetup& setup);
    UsbAnswer descriptor(const UsbSetup& setup) const;
    UsbAnswer classRequest(const UsbSetup& setup, std::span<const uint8_t> data);
    UsbAnswer download(const UsbSetup& setup, std::span<const uint8_t> data);
    UsbAnswer downloadCommand(std::span<const uint8_t> data);
    UsbAnswer downloadData(uint16_t block, std::span<const uint8_t> data);
    UsbAnswer upload(const UsbSetup& setup);
    UsbAnswer getStatus();
    UsbAnswer statusAnswer(uint32_t pollMs) const;
    void execute();
    void fail(uint8_t status);
    UsbAnswer stallWithError();
    bool fires(bool knob, uint32_t& fired) const;
    void corruptIfAsked();

    DfuKnobs knobs_;
    std::vector<FlashRegion> regions_;
    uint8_t alternate_ = 0;
    uint8_t state_;
    uint8_t status_ = 0;
    uint32_t addressPointer_;
    Pending pending_ = Pending::none;
    uint32_t pendingAddress_ = 0;
    std::vector<uint8_t> pendingData_;
    uint32_t pendingPollMs_ = 0;
    std::chrono::steady_clock::time_point busyUntil_{};
    BusEvent event_ = BusEvent::none;
    uint64_t announcedPollMs_ = 0;
    std::optional<std::chrono::steady_clock::time_point> firstEraseAt_;
    std::optional<std::chrono::steady_clock::time_point> manifestAt_;
    uint32_t eraseFaultFired_ = 0;
    uint32_t blockErrorFired_ = 0;
    uint32_t blockStallFired_ = 0;
    uint32_t corruptionFired_ = 0;
    uint32_t eraseUnplugFired_ = 0;
    uint32_t downloadUnplugFired_ = 0;
};

}  // namespace bench
