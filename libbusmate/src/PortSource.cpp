/*
 * Waits for serial bytes within a receive window. PortSource repeats port reads until data comes
 * or the deadline passes, while NoPortSource sleeps to the deadline; both return 0 for a quiet
 * window.
 */
#include "PortSource.h"

#include "Clock.h"

namespace NV_CAN {

namespace {

constexpr int64_t SLOT_NS = 100'000'000;  // a vanished port is looked at again every 0.1 s

platform::Clock::time_point clockPointOf(const timespec& deadline) {
    // The deadline is carried over to the platform clock as time left; one already past becomes
    // now.
    const int64_t left = toNanoseconds(timeDiff(monotonicNow(), deadline));
    return platform::Clock::now() + std::chrono::nanoseconds(left > 0 ? left : 0);
}

}  // namespace

void sleepOutSlot(const ReceiveWindow& window) {
    const int64_t elapsed = toNanoseconds(timeDiff(window.start, monotonicNow()));
    // Slots count from window.start: at 0.23 s the division gives 2, so the sleep ends at 0.3 s,
    // or at the deadline if that is sooner.
    timespec slotEnd = addNanoseconds(window.start, (elapsed / SLOT_NS + 1) * SLOT_NS);
    if (toNanoseconds(timeDiff(window.deadline, slotEnd)) > 0) {
        slotEnd = window.deadline;
    }
    sleepUntil(slotEnd);
}

size_t PortSource::receive(uint8_t* into, size_t capacity, const ReceiveWindow& window) {
    for (;;) {
        if (toNanoseconds(timeDiff(monotonicNow(), window.deadline)) <= 0) {
            return 0;
        }
        const platform::ReadResult result = port_.read({into, capacity}, clockPointOf(window.deadline));
        if (result.status == platform::ReadStatus::Data) {
            return result.count;
        }
        // Without this pause, a port whose reads fail at once would keep the loop spinning.
        if (result.status == platform::ReadStatus::Gone) {
            sleepOutSlot(window);
        }
    }
}

size_t NoPortSource::receive(uint8_t*, size_t, const ReceiveWindow& window) {
    sleepUntil(window.deadline);
    return 0;
}

}  // namespace NV_CAN
