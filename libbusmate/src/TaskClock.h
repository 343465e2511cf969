// Time as the request handlers see it. The executor runs them on the monotonic clock; a
// test or fuzz target puts a clock of its own in place, so that protocol windows pass
// without waiting for them.
#pragma once

#include <cstdint>
#include <ctime>

namespace NV_CAN {

class TaskClock {
public:
    virtual ~TaskClock() = default;
    virtual timespec now() = 0;
    virtual void sleepMicroseconds(int64_t microseconds) = 0;
};

// The real clock: CLOCK_MONOTONIC and sleeping to absolute deadlines on it.
TaskClock& monotonicClock();

}  // namespace NV_CAN
