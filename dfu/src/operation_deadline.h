#pragma once
// How long an operation may take in all, on the operation's clock. Every wait an
// operation makes (a poll time-out the device asks for, a device leaving or coming back)
// is cut to what is left of it.
#include <algorithm>
#include <cstdint>

#include "dfu/image.h"
#include "dfu/operation_clock.h"
#include "dfu/operation_code.h"

namespace dfu {

// Erase: 10 s plus 5 s per sector to erase. Upgrade, and the upload that reads it back:
// 10 s plus 1 s per block of the transfer size (and per element, for its address command). Return to the application:
// 15 s. Detach and anything else: 5 s.
OperationClock::Duration operationBudget(OperationCode operation, const Image* image, uint16_t transferSize);

class OperationDeadline {
public:
    OperationDeadline(OperationClock& clock, OperationClock::Duration budget)
        : clock_(clock), end_(clock.now() + budget) {}

    OperationClock& clock() const { return clock_; }
    OperationClock::TimePoint end() const { return end_; }
    // The earlier of the operation's end and `after` from now.
    OperationClock::TimePoint within(OperationClock::Duration after) const {
        return std::min(end_, clock_.now() + after);
    }

private:
    OperationClock& clock_;
    OperationClock::TimePoint end_;
};

}  // namespace dfu
