// What a supervised run decides, whatever the system: when the program is asked to end and
// when it is killed, how much of its output is kept, when waiting for it is over. Each
// system's form only waits for the program and its outputs (superviseChild).
#pragma once

#include <string_view>

#include "platform/SupervisedRun.h"
#include "platform/UniqueFd.h"

namespace platform {

class Supervision {
public:
    using Clock = ChildProcess::Clock;

    Supervision(ChildProcess& child, const SupervisionLimits& limits, const OutputSink& onOutput);

    // Passes on to the program what the signal relay, the run limit and the kill time ask.
    void checkLimits(Clock::time_point now);
    // Ended with its outputs read to their end (`outputsOpen` false), or waited for as long as
    // is sensible.
    bool finished(Clock::time_point now, bool outputsOpen);
    // When to look again; `pollEnd`: the program's end cannot be waited on, only looked for.
    Clock::time_point nextDeadline(Clock::time_point now, bool pollEnd) const;
    bool draining() const { return draining_; }
    // False once more than the cap has arrived: standard output is not read any further.
    bool takeOutput(std::string_view bytes);
    void takeErrors(std::string_view bytes);
    RunEnd result();

private:
    void beginStop(RunEnd::Kind why, Clock::time_point now, bool askToEnd);

    ChildProcess& child_;
    const SupervisionLimits& limits_;
    const OutputSink& onOutput_;
    RunEnd end_;
    std::size_t outputSize_ = 0;
    bool stopping_ = false;
    bool draining_ = false;
    Clock::time_point runDeadline_;
    Clock::time_point killAt_{};
    Clock::time_point giveUpAt_{};
    Clock::time_point drainUntil_{};
};

// The form's part of runSupervised: watches the started program and reads its two outputs
// until the supervision is finished.
RunEnd superviseChild(ChildProcess& child, UniqueFd output, UniqueFd errors, const SupervisionLimits& limits,
                      const OutputSink& onOutput);

}  // namespace platform
