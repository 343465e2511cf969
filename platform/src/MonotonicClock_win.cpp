#include <chrono>
#include <thread>

#include "WinTimerCalls.h"
#include "platform/MonotonicClock.h"

namespace platform {

timespec monotonicNow() {
    const std::chrono::nanoseconds since = std::chrono::steady_clock::now().time_since_epoch();
    timespec point{};
    point.tv_sec = static_cast<time_t>(since.count() / NS_PER_SECOND);
    point.tv_nsec = static_cast<long>(since.count() % NS_PER_SECOND);
    return point;
}

// Through the thread's high-resolution timer where a FineSleeps holds one; a plain sleep ends
// on the system's next timer tick (1 ms while a FineSleeps has raised the resolution).
void sleepUntil(const timespec& deadline) {
    const std::chrono::steady_clock::time_point until(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(toNanoseconds(deadline))));
    while (std::chrono::steady_clock::now() < until) {
        if (!win::sleepOnFineTimer(until)) {
            std::this_thread::sleep_until(until);
            return;
        }
    }
}

}  // namespace platform
