#pragma once
// Limits that keep an unattended upgrade from waiting or retrying forever: a window
// that has had no operation running for 60 seconds (or the limit it was given) gives up,
// and so does one whose attempt has failed a fourth time (three retries). Times are
// seconds of a monotonic clock, so that setting the system's clock changes nothing.
#include <cstdint>

namespace vardex {

class SilentRunLimits {
public:
    static constexpr int64_t idleLimitSeconds = 60;
    static constexpr int retries = 3;

    explicit SilentRunLimits(int64_t startSeconds, int64_t idleLimit = idleLimitSeconds)
        : lastActive_(startSeconds), idleLimit_(idleLimit) {}

    // Called on every timer tick; true when the window should give up.
    bool idleTooLong(int64_t nowSeconds, bool operationRunning) {
        if (operationRunning) lastActive_ = nowSeconds;
        return nowSeconds - lastActive_ >= idleLimit_;
    }
    // True when this failure used up the retries.
    bool failedAgain() { return ++failures_ > retries; }
    int failures() const { return failures_; }
    int64_t idleLimit() const { return idleLimit_; }

private:
    int64_t lastActive_;
    int64_t idleLimit_;
    int failures_ = 0;
};

}  // namespace vardex
