#include "platform/ChildProcess.h"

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

namespace platform {
namespace {

using std::chrono::milliseconds;

// Without a pidfd the end of the child is looked for this often.
constexpr milliseconds kPollStep{10};
// SIGKILL ends anything not stuck in the kernel; waiting longer would not help.
constexpr milliseconds kReapLimit{10000};

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

Error startError(const ChildStart& request, int error) {
    return Error{"cannot start " + request.program + ": " + std::strerror(error), error};
}

// What is wrong with the request before anything is started.
std::optional<Error> requestProblem(const ChildStart& request) {
    if (request.program.empty() || request.program.front() != '/') {
        return Error{"cannot start \"" + request.program + "\": the program must be given as an absolute path"};
    }
    const bool anyNul = containsNul(request.program) || containsNul(request.workingDirectory) ||
                        std::any_of(request.arguments.begin(), request.arguments.end(), containsNul);
    if (anyNul) {
        return Error{"cannot start " + request.program + ": an argument or the folder contains a NUL character"};
    }
    for (const int fd : {request.standardOutput, request.standardError}) {
        if (fd < -1 || (fd >= 0 && ::fcntl(fd, F_GETFD) < 0)) {
            return Error{"cannot start " + request.program + ": output descriptor " + std::to_string(fd) +
                         " is not open; open the output file first"};
        }
    }
    return std::nullopt;
}

// Blocks every signal for the span of the fork, so that no handler of ours runs in the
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

// Makes `fd` the child's descriptor `target`, open across exec even when it already is.
bool placeDescriptor(int fd, int target) {
    if (fd < 0) return true;
    if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeProgram(const ChildStart& request, char* const argv[], pid_t parent, int reportFd) {
    // A run that dies takes its child with it; the parent may have died before the request
    // was made, which the check of getppid() catches.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) failInChild(reportFd, errno);
    if (::getppid() != parent) failInChild(reportFd, ESRCH);
    if (request.ownProcessGroup && ::setpgid(0, 0) != 0) failInChild(reportFd, errno);
    // Default handling of every signal, nothing blocked: what the parent ignores or blocks
    // must not keep the child from being stopped.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        (void)::sigaction(number, &standard, nullptr);
    }
    // The output descriptors first: the null device may take one of their numbers.
    if (!placeDescriptor(request.standardOutput, STDOUT_FILENO) ||
        !placeDescriptor(request.standardError, STDERR_FILENO)) {
        failInChild(reportFd, errno);
    }
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || !placeDescriptor(input, STDIN_FILENO)) failInChild(reportFd, errno);
    if (!request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0) {
        failInChild(reportFd, errno);
    }
    // Descriptors the caller forgot to mark close-on-exec must not leak into the child.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execve(request.program.c_str(), argv, environ);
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

Expected<ChildProcess> ChildProcess::start(const ChildStart& request) {
    if (std::optional<Error> problem = requestProblem(request)) {
        return *problem;
    }
    std::vector<char*> argv;
    argv.reserve(request.arguments.size() + 2);
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return Error{"cannot prepare the start of " + request.program + ": " + std::strerror(errno), errno};
    }
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    {
        const AllSignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0) {
            becomeProgram(request, argv.data(), parent, reportWrite.get());
        }
    }
    if (pid < 0) {
        return startError(request, errno);
    }
    reportWrite.reset();
    // The pipe closes at the exec; before that the child writes why it failed.
    if (const int error = readChildReport(reportRead.get()); error != 0) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
        return startError(request, error);
    }
    return ChildProcess(pid, openEndDescriptor(pid));
}

int ChildProcess::endDescriptor() const { return end_.get(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      end_(std::move(other.end_)),
      status_(std::move(other.status_)),
      reaped_(other.reaped_) {}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) {
        return;
    }
    if (!status_) {
        kill();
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
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {}
    reaped_ = true;
}

void ChildProcess::waitUntil(Clock::time_point deadline) {
    for (poll(); !status_; poll()) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero()) {
            return;
        }
        if (end_.valid()) {
            pollfd entry{end_.get(), POLLIN, 0};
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

void ChildProcess::requestEnd() const { signal(SIGTERM); }

void ChildProcess::kill() const { signal(SIGKILL); }

}  // namespace platform
