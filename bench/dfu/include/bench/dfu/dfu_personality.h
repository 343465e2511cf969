#pragma once
// A manikin's boot loader on the virtual USB bus. The manikin hands over with `enter`
// when it switches to firmware-upgrade mode; when the host makes the boot loader leave
// DFU mode, the device leaves the bus and `onLeave` receives the version of the image it
// was given. Memories persist from one `enter` to the next, as a real board's flash does.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/dfu/dfu_knobs.h"

namespace bench {

class DfuPersonality {
public:
    // Runs on the device's own thread; it must not destroy the personality.
    using LeaveHandler = std::function<void(const std::string& version)>;

    // The device's socket is "<usbFolder>/<portPath>.sock".
    DfuPersonality(std::string usbFolder, std::string portPath, DfuKnobs knobs);
    DfuPersonality(const DfuPersonality&) = delete;
    DfuPersonality& operator=(const DfuPersonality&) = delete;
    ~DfuPersonality();

    // Appears on the bus in DFU mode. False when the socket cannot be created.
    bool enter(LeaveHandler onLeave);
    // Leaves the bus without a leave event (the bench shutting down).
    void exit();
    bool onBus() const;

    // Sum of the poll time-outs the device has announced, and a copy of its flash.
    uint64_t announcedPollMs() const;
    std::vector<uint8_t> readInternalFlash(uint32_t address, uint32_t length) const;
    // From the first erase command since `enter` to the manifest, as the device saw them
    // (a write's span without the host's start and return); nothing until both happened.
    std::optional<std::chrono::nanoseconds> writeSpan() const;

    class Device;

private:
    std::string socketPath_;
    DfuKnobs knobs_;
    std::unique_ptr<Device> device_;
};

}  // namespace bench
