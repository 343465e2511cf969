// What a request handler may use: the bus, the process's abort flag and the clock.
#pragma once

#include <atomic>

#include "BusLink.h"
#include "TaskClock.h"

namespace NV_CAN {

struct HandlerContext {
    BusLink& bus;
    const std::atomic<bool>& forceAbort;
    TaskClock& clock = monotonicClock();

    bool aborted() const { return forceAbort.load(std::memory_order_relaxed); }
};

// Extended id of a reply: its identifier without bits 29..31.
inline uint32_t extendedIdOf(const can_frame& reply) { return reply.can_id & CAN_EXTENDED_MASK; }

// Little-endian value of reply data[first..first+count-1].
inline uint32_t littleEndianOf(const can_frame& reply, int first, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | reply.data[first + i];
    }
    return value;
}

}  // namespace NV_CAN
