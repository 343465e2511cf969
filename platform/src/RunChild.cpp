#include "platform/RunChild.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/ChildProcess.h"
#include "platform/Folder.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kCallbackPeriod{50};
// SIGKILL ends anything but a process stuck in the kernel; waiting longer would not help.
constexpr milliseconds kReapLimit{10000};

std::string errorText(int error) { return std::strerror(error); }

ChildOutcome notStarted(std::string error) {
    ChildOutcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

// A failed chdir and a failed exec look alike from outside; the folder is checked to tell which.
// The start's own text already says, in the system's words, why the program did not start.
std::string startFailure(const ChildRequest& request, const std::string& startError) {
    const std::string& folder = request.workingDirectory;
    if (!folder.empty()) {
        const std::string problem = folderProblem(folder);
        if (!problem.empty()) {
            return "cannot start " + request.program + " in folder " + folder + ": " + problem +
                   "; check that the folder exists and can be entered";
        }
    }
    return startError + "; check that the program exists and is executable";
}

// Calls the caller's hook about every kCallbackPeriod.
class PeriodicCall {
public:
    PeriodicCall(const std::function<void()>& call, Clock::time_point start)
        : call_(call), next_(start + kCallbackPeriod) {}
    // A call due at 50 ms and made at 50 puts the next one at 100; made only at 200, it puts the
    // next one at 225.
    void operator()(Clock::time_point now) {
        if (now < next_) {
            return;
        }
        if (call_) {
            call_();
        }
        // A slow hook shifts the rhythm rather than being called back to back.
        next_ = std::max(next_ + kCallbackPeriod, now + kCallbackPeriod / 2);
    }
    Clock::time_point next() const { return next_; }

private:
    // Held by reference, so the function given to runChild must outlive the wait.
    const std::function<void()>& call_;
    Clock::time_point next_;
};

// Waits until the child ends or `deadline` passes, calling `tick` on the way; true when it ended.
bool waitUntil(ChildProcess& child, Clock::time_point deadline, PeriodicCall& tick,
               const std::function<bool()>& stopEarly = {}) {
    for (;;) {
        // Polled before the clock is read, so a child that has ended counts as ended even when the
        // deadline has passed, and a deadline of now still gets one poll.
        child.poll();
        if (child.ended()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline || (stopEarly && stopEarly())) return false;
        tick(now);
        // Waiting no longer than the next tick means that stopEarly is asked again about every 50
        // ms, also while the child runs on quietly.
        child.waitUntil(std::min(deadline, tick.next()));
    }
}

// 2000 ms gives "2" and 1500 ms gives "1.5".
std::string seconds(milliseconds span) {
    char text[32];
    if (span.count() % 1000 == 0) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(span.count() / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(span.count()) / 1000.0);
    }
    return text;
}

ChildOutcome fromStatus(const ChildRequest& request, const ExitStatus& status) {
    ChildOutcome outcome;
    if (status.unknown()) {
        // Someone else reaped the child (SIGCHLD ignored, say): it ran, but how it ended is unknown.
        outcome.kind = ChildOutcome::Kind::Exited;
        outcome.error = "lost track of " + request.program + " (waitpid: " + errorText(ECHILD) +
                        "); its result is unknown, check that SIGCHLD is not ignored";
    } else if (status.exited) {
        outcome.kind = ChildOutcome::Kind::Exited;
        outcome.exitCode = status.code;
    } else {
        outcome.kind = ChildOutcome::Kind::Signalled;
        outcome.signal = status.code;
    }
    return outcome;
}

// The child was asked to end: its time was up, or the run was asked to stop.
ChildOutcome ended(const ChildRequest& request, const ChildLimits& limits, const ChildProcess& child, bool killed,
                   bool stopRequested) {
    ChildOutcome outcome;
    outcome.kind = stopRequested ? ChildOutcome::Kind::Stopped : ChildOutcome::Kind::TimedOut;
    outcome.error = stopRequested ? request.program + " was stopped because the run was asked to end"
                                  : request.program + " did not finish within " + seconds(limits.runLimit) +
                                        " seconds and was stopped";
    if (killed) outcome.error += " (killed: it ignored the request to end)";
    // A child that took the request and exited by itself has no signal to report, and its exit
    // code is not passed on: the outcome stays TimedOut or Stopped even after an exit with 0.
    if (child.ended() && !child.status()->exited && !child.status()->unknown()) {
        outcome.signal = child.status()->code;
    }
    // Even the kill did not end it within kReapLimit, so the message names the process for the
    // user.
    if (!child.ended()) {
        outcome.error += ", but it is still there as process " + std::to_string(child.pid()) + "; end it by hand";
    }
    return outcome;
}

ChildOutcome waitFor(ChildProcess& child, const ChildRequest& request, const ChildLimits& limits,
                     const std::function<void()>& whileWaiting) {
    Clock::time_point start = Clock::now();
    PeriodicCall tick(whileWaiting, start);
    if (waitUntil(child, start + limits.runLimit, tick, limits.stopRequested)) {
        return fromStatus(request, *child.status());
    }
    // waitUntil gives false for the deadline and for a stop alike, so the question is put again
    // here; if both hold, the run counts as stopped.
    const bool stopRequested = limits.stopRequested && limits.stopRequested();
    child.requestEnd();
    bool killed = false;
    // No stopEarly is passed here, or a stop already asked for would cut the grace short at once.
    if (!waitUntil(child, Clock::now() + limits.termGrace, tick)) {
        killed = true;
        child.kill();
        waitUntil(child, Clock::now() + kReapLimit, tick);
    }
    return ended(request, limits, child, killed, stopRequested);
}

}  // namespace

ChildOutcome runChild(const ChildRequest& request, const ChildLimits& limits,
                      const std::function<void()>& whileWaiting) {
    Expected<ChildProcess> child = ChildProcess::start(ChildStart{.program = request.program,
                                                                  .arguments = request.arguments,
                                                                  .workingDirectory = request.workingDirectory,
                                                                  .standardOutput = request.outputFd,
                                                                  .standardError = request.outputFd});
    if (!child) {
        const Error& error = child.error();
        return notStarted(error.systemError != 0 ? startFailure(request, error.message) : error.message);
    }
    ChildLimits bounded{std::max(limits.runLimit, milliseconds::zero()),
                        std::max(limits.termGrace, milliseconds::zero()), limits.stopRequested};
    ChildOutcome outcome = waitFor(*child, request, bounded, whileWaiting);
    child->reap();
    return outcome;
}

}  // namespace platform
