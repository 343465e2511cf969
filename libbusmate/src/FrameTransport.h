// The seam between the task engine and the line that carries CAN frames.
#pragma once

#include <sys/types.h>

#include <chrono>

#include "busmate/CanFrame.h"

namespace NV_CAN {

class FrameTransport {
public:
    virtual ~FrameTransport() = default;
    // Sends one frame; bytes written or -1.
    virtual ssize_t write(const can_frame& frame) = 0;
    // Waits at most `window` for one frame; > 0 when `frame` was filled, else 0.
    virtual ssize_t read(can_frame& frame, std::chrono::nanoseconds window) = 0;
};

// The reply window of one read: a silent line costs this much.
constexpr std::chrono::milliseconds REPLY_WINDOW{200};

}  // namespace NV_CAN
