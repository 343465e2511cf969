#include <algorithm>

#include "Supervision.h"
#include "platform/Pipe.h"
#include "platform/SignalRelay.h"

namespace platform {
namespace {

constexpr std::chrono::milliseconds kReapLimit{10000};
// Where the program's end cannot be waited on, it is looked for this often.
constexpr std::chrono::milliseconds kPollStep{10};

RunEnd notStarted(std::string problem) {
    RunEnd end;
    end.kind = RunEnd::Kind::NotStarted;
    end.problem = std::move(problem);
    return end;
}

}  // namespace

Supervision::Supervision(ChildProcess& child, const SupervisionLimits& limits, const OutputSink& onOutput)
    : child_(child), limits_(limits), onOutput_(onOutput), runDeadline_(Clock::now() + limits.runLimit) {
    end_.kind = RunEnd::Kind::Ended;
}

void Supervision::checkLimits(Clock::time_point now) {
    if (!stopping_ && !child_.ended()) {
        if (const int number = SignalRelay::pending(); number != 0) {
            // The relay has passed the signal on already.
            beginStop(RunEnd::Kind::Interrupted, now, false);
            end_.signal = number;
        } else if (now >= runDeadline_) {
            beginStop(RunEnd::Kind::TimedOut, now, true);
        }
    }
    if (stopping_ && !end_.killed && !child_.ended() && now >= killAt_) {
        child_.kill();
        end_.killed = true;
        giveUpAt_ = now + kReapLimit;
    }
}

// `askToEnd`: false when the signal relay has passed the request on already.
void Supervision::beginStop(RunEnd::Kind why, Clock::time_point now, bool askToEnd) {
    stopping_ = true;
    end_.kind = why;
    killAt_ = now + limits_.stopGrace;
    if (askToEnd) child_.requestEnd();
}

bool Supervision::finished(Clock::time_point now, bool outputsOpen) {
    if (child_.ended()) {
        if (!draining_) {
            // Something the program started may still hold the outputs; their end is not awaited for ever.
            draining_ = true;
            drainUntil_ = now + limits_.stopGrace;
        }
        return !outputsOpen || now >= drainUntil_;
    }
    return end_.killed && now >= giveUpAt_;
}

Supervision::Clock::time_point Supervision::nextDeadline(Clock::time_point now, bool pollEnd) const {
    Clock::time_point next = runDeadline_;
    if (draining_) {
        next = drainUntil_;
    } else if (end_.killed) {
        next = giveUpAt_;
    } else if (stopping_) {
        next = killAt_;
    }
    if (!child_.ended() && pollEnd) next = std::min(next, now + kPollStep);
    return std::max(next, now);
}

bool Supervision::takeOutput(std::string_view bytes) {
    const std::size_t room = limits_.outputCap - outputSize_;
    onOutput_(bytes.substr(0, room));
    outputSize_ += std::min(room, bytes.size());
    if (bytes.size() <= room) return true;
    if (!stopping_ && !child_.ended()) {
        beginStop(RunEnd::Kind::TooMuchOutput, Clock::now(), true);
    } else if (!stopping_) {
        end_.kind = RunEnd::Kind::TooMuchOutput;
        stopping_ = true;
    }
    return false;
}

void Supervision::takeErrors(std::string_view bytes) {
    const std::size_t room = limits_.errorCap - end_.errorOutput.size();
    end_.errorOutput.append(bytes.substr(0, room));
}

RunEnd Supervision::result() {
    end_.status = child_.status();
    return std::move(end_);
}

RunEnd runSupervised(const std::string& program, const std::vector<std::string>& arguments,
                     const SupervisionLimits& limits, const OutputSink& onOutput) {
    if (const int number = SignalRelay::pending(); number != 0) {
        RunEnd end;
        end.kind = RunEnd::Kind::Interrupted;
        end.signal = number;
        return end;
    }
    auto output = Pipe::open();
    auto errors = Pipe::open();
    if (!output || !errors) {
        return notStarted("cannot start " + program + ": " + (output ? errors : output).error().message);
    }
    auto child = ChildProcess::start(ChildStart{.program = program,
                                                .arguments = arguments,
                                                .standardOutput = output->writeEnd.get(),
                                                .standardError = errors->writeEnd.get(),
                                                .ownProcessGroup = true});
    // Our copies of the write ends must go, or the end of the output is never seen.
    output->writeEnd.reset();
    errors->writeEnd.reset();
    if (!child) return notStarted(child.error().message);
    RunEnd end;
    {
        SignalRelay::Forwarding forwarding(child->pid());
        end = superviseChild(*child, std::move(output->readEnd), std::move(errors->readEnd), limits, onOutput);
    }
    // Only now, with no signal passed on any more, may its pid be released.
    child->reap();
    return end;
}

}  // namespace platform
