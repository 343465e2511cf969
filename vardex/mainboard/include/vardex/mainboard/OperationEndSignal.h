#pragma once
// Carries "an operation has ended" from the operation's thread to a window loop that
// otherwise sleeps until its next timer tick.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vardex {

class OperationEndSignal {
public:
    using Clock = std::chrono::steady_clock;

    // From any thread.
    void notify();
    // Waits until `deadline` or a notification, whichever comes first; true (and the
    // notification taken) when one came.
    bool waitUntil(Clock::time_point deadline);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

}  // namespace vardex
