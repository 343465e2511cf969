#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// posix_spawn reports a failed chdir and a failed exec alike; the folder is checked to tell which.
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

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// Returns 0 or the first error while describing the child's descriptors and folder.
int describeFiles(const ChildRequest& request, SpawnActions& actions) {
    int error = 0;
    if (request.outputFd >= 0) {
        error = ::posix_spawn_file_actions_adddup2(actions.get(), request.outputFd, STDOUT_FILENO);
        if (error == 0) {
            error = ::posix_spawn_file_actions_adddup2(actions.get(), request.outputFd, STDERR_FILENO);
        }
    }
    if (error == 0 && !request.workingDirectory.empty()) {
        error = ::posix_spawn_file_actions_addchdir_np(actions.get(), request.workingDirectory.c_str());
    }
    if (error == 0) {
        // Descriptors the caller forgot to mark close-on-exec must not leak into the child.
        error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    }
    return error;
}

// The caller's blocked or ignored signals would otherwise carry over and defeat the stop sequence.
int describeSignals(SpawnAttributes& attributes) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = ::posix_spawnattr_setsigmask(attributes.get(), &none);
    if (error == 0) {
        error = ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    }
    if (error == 0) {
        auto flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        error = ::posix_spawnattr_setflags(attributes.get(), flags);
    }
    return error;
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
    Wait waitUntil(Clock::time_point deadline, PeriodicCall& tick) {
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
            if (now >= deadline) {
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

ChildOutcome timedOut(const ChildRequest& request, const ChildLimits& limits, const RunningChild& child,
                      const RunningChild::Wait& wait, bool killed) {
    ChildOutcome outcome;
    outcome.kind = ChildOutcome::Kind::TimedOut;
    outcome.error = request.program + " did not finish within " + seconds(limits.runLimit) +
                    " seconds and was stopped" + (killed ? " (killed: it ignored the request to end)" : "");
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
    RunningChild::Wait wait = child.waitUntil(start + limits.runLimit, tick);
    if (wait.state == RunningChild::State::Ended) {
        return fromStatus(wait.status);
    }
    if (wait.state == RunningChild::State::Lost) {
        return lost(request, wait.status);
    }
    child.send(SIGTERM);
    wait = child.waitUntil(Clock::now() + limits.termGrace, tick);
    bool killed = wait.state == RunningChild::State::Running;
    if (killed) {
        child.send(SIGKILL);
        wait = child.waitUntil(Clock::now() + kReapLimit, tick);
    }
    return timedOut(request, limits, child, wait, killed);
}

}  // namespace

ChildOutcome runChild(const ChildRequest& request, const ChildLimits& limits,
                      const std::function<void()>& whileWaiting) {
    if (std::string problem = requestProblem(request); !problem.empty()) {
        return notStarted(std::move(problem));
    }
    SpawnActions actions;
    SpawnAttributes attributes;
    if (int error = describeFiles(request, actions); error != 0) {
        return notStarted("cannot prepare to start " + request.program + ": " + errorText(error));
    }
    if (int error = describeSignals(attributes); error != 0) {
        return notStarted("cannot prepare to start " + request.program + ": " + errorText(error));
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

    pid_t pid = 0;
    int error = ::posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0) {
        return notStarted(startFailure(request, error));
    }
    RunningChild child(pid);
    ChildLimits bounded{std::max(limits.runLimit, milliseconds::zero()), std::max(limits.termGrace, milliseconds::zero())};
    return waitFor(child, request, bounded, whileWaiting);
}

}  // namespace vardex::platform
