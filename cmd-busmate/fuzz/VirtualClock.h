// Time for handlers under a fuzz target: it moves only when they sleep or wait for a reply
// that never comes, so every protocol window passes without real waiting.
#pragma once

#include <cstdint>
#include <ctime>

#include "Clock.h"
#include "TaskClock.h"

class VirtualClock : public NV_CAN::TaskClock {
public:
    timespec now() override { return now_; }
    void sleepMicroseconds(int64_t microseconds) override {
        if (microseconds > 0) advance(microseconds * 1000);
    }
    void advance(int64_t nanoseconds) { now_ = NV_CAN::addNanoseconds(now_, nanoseconds); }

private:
    timespec now_{1000, 0};
};
