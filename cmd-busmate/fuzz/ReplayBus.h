// The bus as a fixed stream of replies taken from the fuzz input. Each read hands over the
// next reply at once; a silent slot, or the end of the stream, lets the read's whole window
// pass on the virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "FrameTransport.h"
#include "VirtualClock.h"

class ReplayBus : public NV_CAN::FrameTransport {
public:
    ReplayBus(std::deque<std::optional<can_frame>> replies, VirtualClock& clock)
        : replies_(std::move(replies)), clock_(clock) {}

    ssize_t write(const can_frame&) override { return 16; }

    ssize_t read(can_frame& frame, std::chrono::nanoseconds window) override {
        if (replies_.empty() || !replies_.front()) {
            if (!replies_.empty()) replies_.pop_front();
            clock_.advance(window.count());
            return 0;
        }
        frame = *replies_.front();
        replies_.pop_front();
        clock_.advance(arrivalNs);
        return 9 + frame.can_dlc;
    }

private:
    static constexpr int64_t arrivalNs = 130'000;  // one frame's time on the bus
    std::deque<std::optional<can_frame>> replies_;
    VirtualClock& clock_;
};
