/*
 * Guards the one transport with a mutex, so writes, reads and swaps of it never overlap. A read
 * keeps the mutex for its whole window, and a writer on another thread waits that long. The
 * received frame is filtered and clamped after the mutex is released.
 */
#include "BusLink.h"

#include "Clock.h"

namespace NV_CAN {

bool isReplyFrame(const can_frame& frame) {
    return (frame.can_id & CAN_EXTENDED_FLAG) != 0 || frame.can_id == REPLY_ID;
}

void BusLink::attach(std::unique_ptr<FrameTransport> transport) {
    const std::lock_guard lock(mutex_);
    transport_.reset();
    transport_ = std::move(transport);
}

void BusLink::writeSocket(const can_frame& frame) {
    const std::lock_guard lock(mutex_);
    if (transport_) {
        transport_->write(frame);
    }
}

std::unique_ptr<can_frame> BusLink::readSocket() { return readSocket(REPLY_WINDOW); }

std::unique_ptr<can_frame> BusLink::readSocket(std::chrono::nanoseconds window) {
    auto frame = std::make_unique<can_frame>();
    {
        const std::lock_guard lock(mutex_);
        if (!transport_) {
            // No port was opened: nothing can arrive; pause briefly so wait loops stay idle.
            sleepMicroseconds(1000);
            return nullptr;
        }
        if (transport_->read(*frame, window) <= 0) {
            return nullptr;
        }
    }
    if (!isReplyFrame(*frame)) {
        return nullptr;
    }
    // Later loops that run up to can_dlc rely on this to stay inside the 8 data bytes.
    if (frame->can_dlc > 8) {
        frame->can_dlc = 8;
    }
    return frame;
}

}  // namespace NV_CAN
