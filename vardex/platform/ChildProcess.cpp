#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vardex::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kCallbackPeriod{50};
// Without a pidfd the child's end is noticed by polling this often.
constexpr milliseconds kPollStep{10};
// SIGKILL ends anything but a process stuck in the kernel; waiting longer would not help.
constexpr milliseconds kReapLimit{10000};

std::string errorText(int error) { return std::generic_category().message(error); }

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

ChildOutcome notStarted(std::string error) {
    ChildOutcome outcome;
    outcome.error = std::move(error);
    return outcome;
}

// What is wrong with the request before anything is started; empty when it is usable.
std::string requestProblem(const ChildRequest& request) {
    if (request.program.empty() || request.program.front() != '/') {
        return "cannot start \"" + request.program + "\": the program must be given as an absolute path";
    }
    bool anyNul = containsNul(request.program) || containsNul(request.workingDirectory) ||
                  std::any_of(request.arguments.begin(), request.arguments.end(), containsNul);
    if (anyNul) {
        return "cannot start " + request.program + ": an argument or the folder contains a NUL character";
    }
    if (request.outputFd < -1 || (request.outputFd >= 0 && ::fcntl(request.outputFd, F_GETFD) < 0)) {
        return "cannot start " + request.program + ": output descriptor " + std::to_string(request.outputFd) +
               " is not open; open the output file first";
    }
    return {};
}

// A failed chdir and a failed exec look alike from outside; the folder is checked to tell which.
std::string startFailure(const ChildRequest& request, int error) {
    const std::string& folder = request.workingDirectory;
    if (!folder.empty()) {
        struct stat info {};
        int folderError = 0;
        if (::stat(folder.c_str(), &info) != 0) {
            folderError = errno;
        } else if (!S_ISDIR(info.st_mode)) {
            folderError = ENOTDIR;
        } else if (::access(folder.c_str(), X_OK) != 0) {
            folderError = errno;
        }
        if (folderError != 0) {
            return "cannot start " + request.program + " in folder " + folder + ": " + errorText(folderError) +
                   "; check that the folder exists and can be entered";
        }
    }
    return "cannot start " + request.program + ": " + errorText(error) +
           "; check that the program exists and is executable";
}

// Makes `fd` the child's descriptor `target`, open across exec even when it already is.
bool placeDescriptor(int fd, int target) {
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// Runs in the child between fork and exec: only async-signal-safe calls. Reports errno
// through `report` and ends when something fails.
[[noreturn]] void becomeChild(const ChildRequest& request, char* const argv[], pid_t parent, int report) {
    const auto fail = [report]() {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    };
    // Our handlers and ignored signals must not carry over and defeat the stop sequence.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    // A run that dies takes its child with it; the parent may have died before this.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail();
    if (::getppid() != parent) ::_exit(127);
    if (request.outputFd >= 0 &&
        (!placeDescriptor(request.outputFd, STDOUT_FILENO) || !placeDescriptor(request.outputFd, STDERR_FILENO))) {
        fail();
    }
    if (!request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0) fail();
    // Descriptors the caller forgot to mark close-on-exec must not leak into the child.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(request.program.c_str(), argv, environ);
    fail();
    ::_exit(127);
}

// Starts the child; its pid, or the errno that stopped it from starting.
struct Started {
    pid_t pid = -1;
    int error = 0;
};

Started startChild(const ChildRequest& request, char* const argv[]) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {-1, errno};
    const pid_t parent = ::getpid();
    // No handler of ours may run in the child before it resets them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) becomeChild(request, argv, parent, report[1]);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return {-1, forkError};
    }
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        // The exec failed: the child has ended already.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {-1, childError};
    }
    return {pid, 0};
}

// Calls the caller's hook about every kCallbackPeriod.
class PeriodicCall {
public:
    PeriodicCall(const std::function<void()>& call, Clock::time_point start)
        : call_(call), next_(start + kCallbackPeriod) {}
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
    const std::function<void()>& call_;
    Clock::time_point next_;
};

// A started child, watched until it is reaped.
class RunningChild {
public:
    explicit RunningChild(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    }
    ~RunningChild() {
        if (pidfd_ >= 0) {
            ::close(pidfd_);
        }
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    enum class State { Ended, Running, Lost };
    struct Wait {
        State state = State::Running;
        int status = 0;  // Ended: the wait status; Lost: the errno of waitpid
    };

    // Waits until the child ends or `deadline` passes, calling `tick` on the way.
    Wait waitUntil(Clock::time_point deadline, PeriodicCall& tick, const std::function<bool()>& stopEarly = {}) {
        for (;;) {
            int status = 0;
            pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_) {
                return {State::Ended, status};
            }
            if (reaped < 0 && errno != EINTR) {
                return {State::Lost, errno};
            }
            Clock::time_point now = Clock::now();
            if (now >= deadline || (stopEarly && stopEarly())) {
                return {State::Running, 0};
            }
            tick(now);
            pause(std::min(deadline, tick.next()));
        }
    }

    void send(int signal) const { ::kill(pid_, signal); }
    pid_t pid() const { return pid_; }

private:
    // Sleeps until the child may have ended or `until` is reached, whichever comes first.
    void pause(Clock::time_point until) {
        auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
        if (left <= milliseconds::zero()) {
            return;
        }
        if (pidfd_ >= 0) {
            pollfd entry{pidfd_, POLLIN, 0};
            // EINTR only shortens the pause; the loop looks again.
            if (::poll(&entry, 1, static_cast<int>(left.count())) >= 0 || errno == EINTR) {
                return;
            }
        }
        std::this_thread::sleep_for(std::min(left, kPollStep));
    }

    pid_t pid_;
    int pidfd_ = -1;
};

std::string seconds(milliseconds span) {
    char text[32];
    if (span.count() % 1000 == 0) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(span.count() / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(span.count()) / 1000.0);
    }
    return text;
}

ChildOutcome fromStatus(int status) {
    ChildOutcome outcome;
    if (WIFEXITED(status)) {
        outcome.kind = ChildOutcome::Kind::Exited;
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.kind = ChildOutcome::Kind::Signalled;
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

// Someone else reaped the child (SIGCHLD ignored, say): it ran, but how it ended is unknown.
ChildOutcome lost(const ChildRequest& request, int error) {
    ChildOutcome outcome;
    outcome.kind = ChildOutcome::Kind::Exited;
    outcome.error = "lost track of " + request.program + " (waitpid: " + errorText(error) +
                    "); its result is unknown, check that SIGCHLD is not ignored";
    return outcome;
}

// The child was asked to end: its time was up, or the run was asked to stop.
ChildOutcome ended(const ChildRequest& request, const ChildLimits& limits, const RunningChild& child,
                   const RunningChild::Wait& wait, bool killed, bool stopRequested) {
    ChildOutcome outcome;
    outcome.kind = stopRequested ? ChildOutcome::Kind::Stopped : ChildOutcome::Kind::TimedOut;
    outcome.error = stopRequested ? request.program + " was stopped because the run was asked to end"
                                  : request.program + " did not finish within " + seconds(limits.runLimit) +
                                        " seconds and was stopped";
    if (killed) outcome.error += " (killed: it ignored the request to end)";
    if (wait.state == RunningChild::State::Ended && WIFSIGNALED(wait.status)) {
        outcome.signal = WTERMSIG(wait.status);
    }
    if (wait.state == RunningChild::State::Running) {
        outcome.error += ", but it is still there as process " + std::to_string(child.pid()) +
                         "; end it by hand";
    }
    return outcome;
}

ChildOutcome waitFor(RunningChild& child, const ChildRequest& request, const ChildLimits& limits,
                     const std::function<void()>& whileWaiting) {
    Clock::time_point start = Clock::now();
    PeriodicCall tick(whileWaiting, start);
    RunningChild::Wait wait = child.waitUntil(start + limits.runLimit, tick, limits.stopRequested);
    if (wait.state == RunningChild::State::Ended) {
        return fromStatus(wait.status);
    }
    if (wait.state == RunningChild::State::Lost) {
        return lost(request, wait.status);
    }
    const bool stopRequested = limits.stopRequested && limits.stopRequested();
    child.send(SIGTERM);
    wait = child.waitUntil(Clock::now() + limits.termGrace, tick);
    bool killed = wait.state == RunningChild::State::Running;
    if (killed) {
        child.send(SIGKILL);
        wait = child.waitUntil(Clock::now() + kReapLimit, tick);
    }
    return ended(request, limits, child, wait, killed, stopRequested);
}

}  // namespace

ChildOutcome runChild(const ChildRequest& request, const ChildLimits& limits,
                      const std::function<void()>& whileWaiting) {
    if (std::string problem = requestProblem(request); !problem.empty()) {
        return notStarted(std::move(problem));
    }
    std::vector<std::string> words;
    words.reserve(request.arguments.size() + 1);
    words.push_back(request.program);
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const Started started = startChild(request, argv.data());
    if (started.pid < 0) {
        return notStarted(startFailure(request, started.error));
    }
    RunningChild child(started.pid);
    ChildLimits bounded{std::max(limits.runLimit, milliseconds::zero()),
                        std::max(limits.termGrace, milliseconds::zero()), limits.stopRequested};
    return waitFor(child, request, bounded, whileWaiting);
}

}  // namespace vardex::platform
