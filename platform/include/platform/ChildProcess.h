// A child program started from an argument vector (never through a shell), with its
// standard input on the null device and its standard output and error where the caller
// says. It is asked to end when its parent dies, so that it never works on for a run that
// is gone, and it may get a process group of its own, so that only its parent decides
// which signals reach it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/NativeHandle.h"

namespace platform {

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit code, or the signal number; 0 with !exited: reaped elsewhere
    bool success() const { return exited && code == 0; }
    bool unknown() const { return !exited && code == 0; }
    std::string describe() const;
};

// Every member has a default, so designated initializers may leave any of them out.
struct ChildStart {
    std::string program{};                 // absolute path; also argv[0]
    std::vector<std::string> arguments{};  // after argv[0]
    std::string workingDirectory{};        // empty: inherit
    int standardOutput = -1;               // a descriptor of ours (C runtime's on Windows); -1: inherit ours
    int standardError = -1;                // likewise
    bool ownProcessGroup = false;
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Checks the request (absolute program, no NUL, open descriptors) before anything starts.
    static Expected<ChildProcess> start(const ChildStart& request);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped (within a bound), so no zombie outlives it.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Readable once the child has ended (a pidfd); -1 where the system has no such descriptor.
    int endDescriptor() const;
    bool ended() const { return status_.has_value(); }
    const std::optional<ExitStatus>& status() const { return status_; }

    // Notes the exit status if the child has ended, without reaping it: until reap() its
    // pid cannot be given to another process, so signalling it stays safe. Never blocks.
    void poll();
    // Waits until the child has ended or `deadline` has passed.
    void waitUntil(Clock::time_point deadline);
    void signal(int number) const;
    // Asks the child to end (SIGTERM; on Windows its end-request event, see Interruption);
    // kill() ends it without asking (SIGKILL; TerminateProcess).
    void requestEnd() const;
    void kill() const;
    // Releases an ended child's pid; nothing to do while it runs.
    void reap();

private:
    // `end` is what tells the child's end: a pidfd, or on Windows the process handle.
    ChildProcess(pid_t pid, NativeHandle end) : pid_(pid), end_(std::move(end)) {}

    pid_t pid_ = -1;
    NativeHandle end_;
    std::optional<ExitStatus> status_;
    bool reaped_ = false;
};

}  // namespace platform
