#pragma once
// The time an operation runs on: a monotonic clock and a wait that a stop request ends
// early. Operations take it as a parameter so that tests and fuzzing run on virtual time.
#include <chrono>
#include <memory>
#include <stop_token>

namespace dfu {

class OperationClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~OperationClock() = default;
    virtual TimePoint now() = 0;
    // Waits for `duration` or until `stop` is requested; false when stopped.
    virtual bool wait(Duration duration, std::stop_token stop) = 0;
};

// Steady time and real waits; one instance serves any number of operations.
std::shared_ptr<OperationClock> steadyOperationClock();

}  // namespace dfu
