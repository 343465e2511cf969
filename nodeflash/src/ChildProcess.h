// A child program started from an argument vector (never through a shell), with its
// standard output and error on given descriptors and its standard input on /dev/null.
// It runs in a process group of its own, so that only nodeflash decides which signals
// reach it (a terminal's Ctrl-C is passed on once, not delivered twice), and it is sent
// SIGTERM when nodeflash dies, so that it never holds the port and bus locks of an orphan run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Expected.h"
#include "UniqueFd.h"

namespace nodeflash {

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit code, or the signal number
    bool success() const { return exited && code == 0; }
    std::string describe() const;
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `program` with `arguments` (the program name is prepended as argv[0]).
    static Expected<ChildProcess> spawn(const std::string& program, const std::vector<std::string>& arguments,
                                        int standardOutput, int standardError);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped (within a bound), so no zombie outlives it.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Readable once the child has ended; invalid on kernels without pidfds.
    int endDescriptor() const { return endFd_.get(); }
    bool ended() const { return status_.has_value(); }
    const std::optional<ExitStatus>& status() const { return status_; }

    // Notes the exit status if the child has ended, without reaping it: until reap() its
    // pid cannot be given to another process, so signalling it stays safe. Never blocks.
    void poll();
    // Waits until the child has ended or `deadline` has passed.
    void waitUntil(Clock::time_point deadline);
    void signal(int number) const;
    // Releases an ended child's pid; nothing to do while it runs.
    void reap();

private:
    ChildProcess(pid_t pid, UniqueFd endFd) : pid_(pid), endFd_(std::move(endFd)) {}

    pid_t pid_ = -1;
    UniqueFd endFd_;
    std::optional<ExitStatus> status_;
    bool reaped_ = false;
};

}  // namespace nodeflash
