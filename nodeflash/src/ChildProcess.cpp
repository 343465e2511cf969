#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace nodeflash {
namespace {

using std::chrono::milliseconds;

// Without a pidfd the end of the child is looked for this often.
constexpr milliseconds kPollStep{10};
// SIGKILL ends anything not stuck in the kernel; waiting longer would not help.
constexpr milliseconds kReapLimit{10000};

class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool redirect(int standardOutput, int standardError) {
        return ok_ && posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, standardOutput, STDOUT_FILENO) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, standardError, STDERR_FILENO) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) {
            posix_spawnattr_destroy(&attributes_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // Its own process group, nothing blocked, and default handling of every signal: what
    // nodeflash ignores or blocks must not keep the child from being stopped.
    bool prepare() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        const auto flags = static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return ok_ && posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               posix_spawnattr_setflags(&attributes_, flags) == 0;
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

ExitStatus fromChildInfo(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) {
        return ExitStatus{true, info.si_status};
    }
    return ExitStatus{false, info.si_status};
}

UniqueFd openEndDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

}  // namespace

std::string ExitStatus::describe() const {
    if (exited) {
        return "exit status " + std::to_string(code);
    }
    if (code == 0) {
        return "an unknown status (it was reaped elsewhere)";
    }
    const char* name = sigabbrev_np(code);
    return "signal " + (name != nullptr ? "SIG" + std::string(name) : std::to_string(code));
}

Expected<ChildProcess> ChildProcess::spawn(const std::string& program, const std::vector<std::string>& arguments,
                                           int standardOutput, int standardError) {
    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.redirect(standardOutput, standardError) || !attributes.prepare()) {
        return Error{"cannot prepare the start of " + program};
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (status != 0) {
        return Error{"cannot start " + program + ": " + std::strerror(status)};
    }
    return ChildProcess(pid, openEndDescriptor(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      endFd_(std::move(other.endFd_)),
      status_(std::move(other.status_)),
      reaped_(other.reaped_) {}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) {
        return;
    }
    if (!status_) {
        signal(SIGKILL);
        waitUntil(Clock::now() + kReapLimit);
    }
    reap();
}

void ChildProcess::poll() {
    if (pid_ <= 0 || status_) {
        return;
    }
    siginfo_t info{};
    int result = -1;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    if (result == 0 && info.si_pid == pid_) {
        status_ = fromChildInfo(info);
    } else if (result < 0) {
        // Reaped by someone else (SIGCHLD ignored): it has ended, how is unknown.
        status_ = ExitStatus{false, 0};
        reaped_ = true;
    }
}

void ChildProcess::reap() {
    if (pid_ <= 0 || !status_ || reaped_) {
        return;
    }
    int ignored = 0;
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

void ChildProcess::waitUntil(Clock::time_point deadline) {
    for (poll(); !status_; poll()) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero()) {
            return;
        }
        if (endFd_.valid()) {
            pollfd entry{endFd_.get(), POLLIN, 0};
            // An interruption only shortens the wait; the loop looks again.
            (void)::poll(&entry, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, kPollStep));
        }
    }
}

void ChildProcess::signal(int number) const {
    // Never signal a pid after reaping: it may belong to another process by then.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, number);
    }
}

}  // namespace nodeflash
