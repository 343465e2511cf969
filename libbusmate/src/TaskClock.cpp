/*
 * Offers the monotonic time functions as one stateless TaskClock object that all callers share.
 */
#include "TaskClock.h"

#include "Clock.h"

namespace NV_CAN {

namespace {

class MonotonicClock : public TaskClock {
public:
    timespec now() override { return monotonicNow(); }
    // The qualified name reaches the free function; unqualified, this method would call itself.
    void sleepMicroseconds(int64_t microseconds) override { NV_CAN::sleepMicroseconds(microseconds); }
};

}  // namespace

TaskClock& monotonicClock() {
    static MonotonicClock clock;
    return clock;
}

}  // namespace NV_CAN
