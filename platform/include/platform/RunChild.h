// A program run to its end under a time limit, with its output into one file, as the
// updater runs the CAN-module updater.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Every member has a default, so designated initializers may leave any of them out.
struct ChildRequest {
    std::string program{};                 // absolute path; also argv[0]
    std::vector<std::string> arguments{};  // after argv[0]
    std::string workingDirectory{};        // empty: inherit
    int outputFd = -1;                     // the child's stdout and stderr; -1: inherit ours. stdin is the null device.
};

struct ChildOutcome {
    enum class Kind { Exited, Signalled, NotStarted, TimedOut, Stopped };
    Kind kind = Kind::NotStarted;
    int exitCode = -1;  // Exited: the code; -1 otherwise
    int signal = 0;     // Signalled: the signal; TimedOut, Stopped: the signal that ended it (SIGTERM or SIGKILL)
    // NotStarted / TimedOut / Stopped, or Exited with exitCode -1 when the status was lost: one line, for a person.
    std::string error{};
    bool succeeded() const { return kind == Kind::Exited && exitCode == 0; }
};

struct ChildLimits {
    std::chrono::milliseconds runLimit{600000};  // then SIGTERM
    std::chrono::milliseconds termGrace{5000};   // then SIGKILL
    // Checked while the child runs: once it returns true the child is asked to end
    // (SIGTERM), then killed after termGrace, and the outcome is Stopped.
    std::function<bool()> stopRequested{};
};

// Starts `program` (see ChildProcess) with our environment, standard input on the null device, only
// descriptors 0, 1 and 2, default signal handling and nothing blocked, and waits for it.
// The child gets SIGTERM when the calling thread ends, so a run that dies leaves no child
// working behind it: call it from a thread that outlives the child (the main thread).
// Past runLimit it is asked to end (SIGTERM); past termGrace more it is killed (SIGKILL).
// `whileWaiting`, when set, is called about every 50 ms while the child runs.
// The child is always reaped before this returns.
ChildOutcome runChild(const ChildRequest& request, const ChildLimits& limits = {},
                      const std::function<void()>& whileWaiting = {});

}  // namespace platform
