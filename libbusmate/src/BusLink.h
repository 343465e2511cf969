// writeSocket/readSocket: the task engine's only way to the bus. Replies that are not
// meant for the host are dropped here.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "FrameTransport.h"

namespace NV_CAN {

// A reply is an extended frame or a standard frame with REPLY_ID.
bool isReplyFrame(const can_frame& frame);

class BusLink {
public:
    // Replaces the transport (null detaches it); the old one is destroyed first.
    void attach(std::unique_ptr<FrameTransport> transport);

    void writeSocket(const can_frame& frame);
    // One reply within the reply window, length clamped to 8; null when none came.
    std::unique_ptr<can_frame> readSocket();
    std::unique_ptr<can_frame> readSocket(std::chrono::nanoseconds window);

private:
    std::mutex mutex_;
    std::unique_ptr<FrameTransport> transport_;
};

}  // namespace NV_CAN
