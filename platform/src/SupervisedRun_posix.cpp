#include "platform/SupervisedRun.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/Pipe.h"
#include "platform/SignalRelay.h"

namespace platform {
namespace {

using Clock = ChildProcess::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kReapLimit{10000};
// Without a pidfd the end of the child is looked for this often.
constexpr milliseconds kPollStep{10};

// Reads what is there; false when the stream has ended (or failed) and is closed.
bool readAvailable(UniqueFd& fd, const std::function<void(std::string_view)>& take) {
    char chunk[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count > 0) {
            take(std::string_view(chunk, static_cast<std::size_t>(count)));
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        fd.reset();
        return false;
    }
}

RunEnd endedInOrder() {
    RunEnd end;
    end.kind = RunEnd::Kind::Ended;
    return end;
}

class Supervisor {
public:
    Supervisor(ChildProcess& child, UniqueFd output, UniqueFd errors, const SupervisionLimits& limits,
               const OutputSink& onOutput)
        : child_(child),
          output_(std::move(output)),
          errors_(std::move(errors)),
          limits_(limits),
          onOutput_(onOutput),
          runDeadline_(Clock::now() + limits.runLimit) {}

    RunEnd run() {
        for (;;) {
            const Clock::time_point now = Clock::now();
            checkLimits(now);
            child_.poll();
            if (finished(now)) {
                break;
            }
            waitForEvents(nextDeadline(now) - now);
        }
        end_.status = child_.status();
        return std::move(end_);
    }

private:
    void checkLimits(Clock::time_point now) {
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
    void beginStop(RunEnd::Kind why, Clock::time_point now, bool askToEnd) {
        stopping_ = true;
        end_.kind = why;
        killAt_ = now + limits_.stopGrace;
        if (askToEnd) {
            child_.requestEnd();
        }
    }

    // Ended and its output read to the end; or waited for as long as is sensible.
    bool finished(Clock::time_point now) {
        if (child_.ended()) {
            if (!draining_) {
                // Something the tool started may still hold the pipes; their end is not awaited for ever.
                draining_ = true;
                drainUntil_ = now + limits_.stopGrace;
            }
            return (!output_.valid() && !errors_.valid()) || now >= drainUntil_;
        }
        return end_.killed && now >= giveUpAt_;
    }

    Clock::time_point nextDeadline(Clock::time_point now) const {
        Clock::time_point next = runDeadline_;
        if (draining_) {
            next = drainUntil_;
        } else if (end_.killed) {
            next = giveUpAt_;
        } else if (stopping_) {
            next = killAt_;
        }
        if (!child_.ended() && child_.endDescriptor() < 0) {
            next = std::min(next, now + kPollStep);
        }
        return std::max(next, now);
    }

    void waitForEvents(Clock::duration left) {
        pollfd entries[3];
        nfds_t count = 0;
        for (const UniqueFd* fd : {&output_, &errors_}) {
            if (fd->valid()) {
                entries[count++] = pollfd{fd->get(), POLLIN, 0};
            }
        }
        if (!child_.ended() && child_.endDescriptor() >= 0) {
            entries[count++] = pollfd{child_.endDescriptor(), POLLIN, 0};
        }
        const auto timeout = std::chrono::ceil<milliseconds>(left);
        // An interruption is a signal for this program: the loop looks at it at once.
        if (::poll(entries, count, static_cast<int>(timeout.count())) <= 0) {
            return;
        }
        for (nfds_t index = 0; index < count; ++index) {
            if (entries[index].revents == 0) {
                continue;
            }
            if (entries[index].fd == output_.get()) {
                readAvailable(output_, [this](std::string_view bytes) { takeOutput(bytes); });
            } else if (entries[index].fd == errors_.get()) {
                readAvailable(errors_, [this](std::string_view bytes) { takeErrors(bytes); });
            }
        }
    }

    void takeOutput(std::string_view bytes) {
        const std::size_t room = limits_.outputCap - outputSize_;
        onOutput_(bytes.substr(0, room));
        outputSize_ += std::min(room, bytes.size());
        if (bytes.size() > room) {
            // Closing our end makes further writes fail at once, whether or not SIGTERM is heeded.
            output_.reset();
            if (!stopping_ && !child_.ended()) {
                beginStop(RunEnd::Kind::TooMuchOutput, Clock::now(), true);
            } else if (!stopping_) {
                end_.kind = RunEnd::Kind::TooMuchOutput;
                stopping_ = true;
            }
        }
    }

    void takeErrors(std::string_view bytes) {
        const std::size_t room = limits_.errorCap - end_.errorOutput.size();
        end_.errorOutput.append(bytes.substr(0, room));
    }

    ChildProcess& child_;
    UniqueFd output_;
    UniqueFd errors_;
    const SupervisionLimits& limits_;
    const OutputSink& onOutput_;
    RunEnd end_ = endedInOrder();
    std::size_t outputSize_ = 0;
    bool stopping_ = false;
    bool draining_ = false;
    Clock::time_point runDeadline_;
    Clock::time_point killAt_{};
    Clock::time_point giveUpAt_{};
    Clock::time_point drainUntil_{};
};

RunEnd notStarted(std::string problem) {
    RunEnd end;
    end.kind = RunEnd::Kind::NotStarted;
    end.problem = std::move(problem);
    return end;
}

}  // namespace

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
    if (!child) {
        return notStarted(child.error().message);
    }
    RunEnd end;
    {
        SignalRelay::Forwarding forwarding(child->pid());
        end = Supervisor(*child, std::move(output->readEnd), std::move(errors->readEnd), limits, onOutput).run();
    }
    // Only now, with no signal passed on any more, may its pid be released.
    child->reap();
    return end;
}

}  // namespace platform
