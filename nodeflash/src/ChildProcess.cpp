#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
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

// Blocks every signal for the span of the fork, so that no handler of nodeflash runs in the
// child before it has put default handling back.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        ok_ = ::pthread_sigmask(SIG_SETMASK, &all, &previous_) == 0;
    }
    ~AllSignalsBlocked() {
        if (ok_) {
            ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        }
    }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
    bool ok_ = false;
};

// Tells the parent why the child could not become the program, then ends the child.
[[noreturn]] void failInChild(int reportFd, int error) {
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeProgram(const char* program, char* const argv[], int standardOutput, int standardError,
                                pid_t parent, int reportFd) {
    // The tool holds the port and the bus locks: it must not outlive nodeflash. The parent
    // may have died before the request was made, which the check of getppid() catches.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        failInChild(reportFd, errno);
    }
    if (::getppid() != parent) {
        failInChild(reportFd, ESRCH);
    }
    // Its own process group, default handling of every signal, nothing blocked: what
    // nodeflash ignores or blocks must not keep the child from being stopped.
    if (::setpgid(0, 0) != 0) {
        failInChild(reportFd, errno);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        (void)::sigaction(number, &standard, nullptr);
    }
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(standardOutput, STDOUT_FILENO) < 0 ||
        ::dup2(standardError, STDERR_FILENO) < 0) {
        failInChild(reportFd, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, environ);
    failInChild(reportFd, errno);
}

// The errno the child reported before its exec; 0 when the exec happened.
int readChildReport(int reportFd) {
    int error = 0;
    ssize_t count = -1;
    do {
        count = ::read(reportFd, &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(sizeof error) ? error : 0;
}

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
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return Error{"cannot prepare the start of " + program + ": " + std::strerror(errno)};
    }
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    {
        const AllSignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0) {
            becomeProgram(program.c_str(), argv.data(), standardOutput, standardError, parent, reportWrite.get());
        }
    }
    if (pid < 0) {
        return Error{"cannot start " + program + ": " + std::strerror(errno)};
    }
    reportWrite.reset();
    // The pipe closes at the exec; before that the child writes why it failed.
    if (const int error = readChildReport(reportRead.get()); error != 0) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return Error{"cannot start " + program + ": " + std::strerror(error)};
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
