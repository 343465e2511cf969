/*
 * Runs a small helper program through runChild and checks how its end is reported, what it
 * inherits and that no process is left behind. A request names the program, its arguments and
 * folder, limits say when to stop it, and the outcome carries the kind of ending, the exit code or
 * signal and an error text. Several tests finish by asking the system whether this process still
 * has children, so a child left over from elsewhere in the program would make them fail. Time
 * bounds are wide on the upper side to allow for a loaded machine.
 */
#include "platform/RunChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::ScratchFolder;
using Kind = ChildOutcome::Kind;
using Clock = std::chrono::steady_clock;

// The helper acts on its arguments as a list of commands, so "ignore-term" followed by
// "sleep-forever" makes a child that SIGTERM does not end.
const std::string kChild = VARDEX_TEST_CHILD;

// True when this process has no child at all, reaped or not.
bool noChildLeft() {
    // waitpid gives 0 for a running child and a process id for an ended one that nobody collected,
    // which it then collects. Only -1 with ECHILD means there is none.
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Runs a child with its stdout and stderr going to a file in a scratch folder.
class ChildRun {
public:
    ChildRun() {
        outputPath_ = scratch_.file("output");
        // Close-on-exec keeps this descriptor itself out of the child, which should see the file
        // only as its stdout and stderr.
        outputFd_ = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~ChildRun() { ::close(outputFd_); }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // The request is taken by value, so filling in the descriptor leaves the caller's copy alone.
    ChildOutcome run(ChildRequest request, const ChildLimits& limits = {},
                     const std::function<void()>& whileWaiting = {}) {
        request.outputFd = outputFd_;
        return runChild(request, limits, whileWaiting);
    }
    // Opens the file anew by its path, so reading does not disturb the position at which the
    // output descriptor writes.
    std::string output() const { return testing::readWhole(outputPath_); }
    const ScratchFolder& scratch() const { return scratch_; }

private:
    ScratchFolder scratch_;
    std::string outputPath_;
    int outputFd_ = -1;
};

struct EndingCase {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    // Only one of the next two fields carries a result: exitCode is -1 unless the child exited by
    // itself, and signal is 0 unless a signal ended it.
    Kind kind;
    int exitCode;
    int signal;
    std::string output;
    std::string errorMentions;
};

TEST(ChildProcess, ReportsHowTheChildEnded) {
    const EndingCase cases[] = {
        {"exit 0", kChild, {"exit", "0"}, "", Kind::Exited, 0, 0, "", ""},
        {"exit 3", kChild, {"exit", "3"}, "", Kind::Exited, 3, 0, "", ""},
        {"killed by a signal", kChild, {"signal", "9"}, "", Kind::Signalled, -1, SIGKILL, "", ""},
        {"stdout and stderr both captured",
         kChild,
         {"print", "to-out", "print-error", "to-err"},
         "",
         Kind::Exited,
         0,
         0,
         "to-out\nto-err\n",
         ""},
        {"missing program",
         "/nonexistent/vardex-child",
         {},
         "",
         Kind::NotStarted,
         -1,
         0,
         "",
         "/nonexistent/vardex-child"},
        {"missing working folder",
         kChild,
         {"exit", "0"},
         "/nonexistent/vardex-folder",
         Kind::NotStarted,
         -1,
         0,
         "",
         "/nonexistent/vardex-folder"},
        {"relative program", "platform_test_child", {}, "", Kind::NotStarted, -1, 0, "", "absolute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run;
        ChildOutcome outcome =
            run.run({.program = c.program, .arguments = c.arguments, .workingDirectory = c.workingDirectory});
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.succeeded(), c.kind == Kind::Exited && c.exitCode == 0);
        EXPECT_EQ(run.output(), c.output);
        EXPECT_NE(outcome.error.find(c.errorMentions), std::string::npos) << outcome.error;
        // Holds for children that never started too: a process forked for a failed start must have
        // been collected as well.
        EXPECT_TRUE(noChildLeft());
    }
}

TEST(ChildProcess, MissingProgramErrorCarriesTheSystemReason) {
    ChildOutcome outcome = runChild({.program = "/nonexistent/vardex-child"});
    EXPECT_NE(outcome.error.find("No such file or directory"), std::string::npos) << outcome.error;
}

TEST(ChildProcess, RunsInTheRequestedWorkingFolder) {
    ChildRun run;
    ChildOutcome outcome =
        run.run({.program = kChild, .arguments = {"print-cwd"}, .workingDirectory = run.scratch().path()});
    ASSERT_TRUE(outcome.succeeded()) << outcome.error;
    // canonical resolves links in the scratch path, because the system reports a working folder
    // with its links resolved.
    EXPECT_EQ(run.output(), std::filesystem::canonical(run.scratch().path()).string() + "\n");
}

TEST(ChildProcess, InheritableDescriptorsOfTheParentAreClosedInTheChild) {
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    // Below 3 it would be one of the standard streams, which the child is meant to have.
    ASSERT_GE(leaky, 3);
    ChildRun run;
    ChildOutcome outcome =
        run.run({.program = kChild, .arguments = {"report-fd", std::to_string(leaky), "report-fd", "1"}});
    ::close(leaky);
    ASSERT_TRUE(outcome.succeeded()) << outcome.error;
    // The first answer is for the leaked descriptor. The second, for stdout, shows that the helper
    // can tell an open one from a closed one.
    EXPECT_EQ(run.output(), "closed\nopen\n");
}

struct StopCase {
    const char* name;
    std::vector<std::string> arguments;
    // Durations, not ChildLimits: GCC 12 at -O3 takes the std::function inside for uninitialized.
    std::chrono::milliseconds runLimit;
    std::chrono::milliseconds termGrace;
    int endingSignal;
    std::string errorMentions;
    Clock::duration atLeast;
    Clock::duration below;
};

TEST(ChildProcess, AChildPastItsLimitIsStoppedAndReaped) {
    // The first child ends on SIGTERM, so the 10 s grace must not be waited out: it takes at least
    // 300 ms but less than 5 s. The second ignores SIGTERM and is killed after limit and grace
    // together, 400 ms + 300 ms = 700 ms.
    const StopCase cases[] = {
        {"ends on SIGTERM", {"sleep-forever"}, 300ms, 10s, SIGTERM, "0.3 seconds", 300ms, 5s},
        {"ignores SIGTERM so is killed",
         {"ignore-term", "sleep-forever"},
         400ms,
         300ms,
         SIGKILL,
         "0.4 seconds",
         700ms,
         5s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildRun run;
        // Taken before the start, so the measured time includes the launch and cannot fall short
        // of the limit.
        Clock::time_point start = Clock::now();
        ChildLimits limits;
        limits.runLimit = c.runLimit;
        limits.termGrace = c.termGrace;
        ChildOutcome outcome = run.run({.program = kChild, .arguments = c.arguments}, limits);
        auto took = Clock::now() - start;
        EXPECT_EQ(outcome.kind, Kind::TimedOut);
        EXPECT_EQ(outcome.signal, c.endingSignal);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_NE(outcome.error.find(c.errorMentions), std::string::npos) << outcome.error;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        EXPECT_TRUE(noChildLeft());
    }
}

// A run asked to end stops its child the same way, at once instead of at the limit.
TEST(ChildProcess, AStopRequestEndsTheChildLongBeforeItsLimit) {
    ChildRun run;
    const Clock::time_point askAt = Clock::now() + 200ms;
    // The request comes 200 ms in and the child ignores SIGTERM, so SIGKILL is due after a further
    // 300 ms of grace, far from the 60 s limit.
    const ChildLimits limits{60s, 300ms, [askAt] { return Clock::now() >= askAt; }};
    ChildOutcome outcome = run.run({.program = kChild, .arguments = {"ignore-term", "sleep-forever"}}, limits);
    EXPECT_EQ(outcome.kind, Kind::Stopped);
    EXPECT_EQ(outcome.signal, SIGKILL);
    EXPECT_NE(outcome.error.find("was stopped because the run was asked to end (killed"), std::string::npos)
        << outcome.error;
    EXPECT_LT(Clock::now() - askAt, 3s);
    EXPECT_TRUE(noChildLeft());
}

bool processEnded(pid_t pid) {
    // Signal 0 sends nothing and only asks whether the process exists. An error other than ESRCH,
    // such as a lack of permission, means it is still there.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A zombie nobody reaped yet has ended too.
    const std::string stat = testing::readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is searched for. The state letter follows after one space: in "12 (a) b) S 1" it is the S.
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'Z';
}

// A parent that dies without stopping its child (SIGKILL) still takes the child with it.
TEST(ChildProcess, TheChildEndsWhenItsParentDies) {
    ScratchFolder scratch;
    const std::string pidFile = scratch.file("child.pid");
    // The forked process plays the parent that dies, so the test program itself can watch what
    // becomes of the grandchild.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        const int fd = ::open(pidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        runChild({.program = kChild, .arguments = {"print-pid", "sleep-forever"}, .outputFd = fd});
        ::_exit(0);
    }
    pid_t child = 0;
    // One deadline serves both waiting loops, so starting and ending together have 10 s.
    const Clock::time_point deadline = Clock::now() + 10s;
    while (child == 0 && Clock::now() < deadline) {
        const std::string text = testing::readWhole(pidFile);
        // The closing newline shows that the number is complete; without this check, "12" could be
        // taken from a half-written "1234".
        if (!text.empty() && text.back() == '\n') child = static_cast<pid_t>(std::stol(text));
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(child, 0) << "the child never started";
    ::kill(parent, SIGKILL);
    // This collects only the killed parent. The grandchild is not a child of this process, so its
    // end has to be polled for rather than waited for.
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    while (!processEnded(child) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(processEnded(child));
    // Leaves no sleeping process behind when the expectation above has failed.
    if (!processEnded(child)) ::kill(child, SIGKILL);
}

TEST(ChildProcess, WhileWaitingIsCalledRepeatedlyWhileTheChildRuns) {
    int calls = 0;
    // The child would sleep forever, so the 300 ms limit is what ends the run and sets how long
    // calls can be counted.
    ChildOutcome outcome =
        runChild({.program = kChild, .arguments = {"sleep-forever"}}, {300ms, 5s}, [&calls] { ++calls; });
    EXPECT_EQ(outcome.kind, Kind::TimedOut);
    // About every 50 ms over 300 ms; a loaded machine may fall behind, but not to one call.
    EXPECT_GE(calls, 3);
    EXPECT_TRUE(noChildLeft());
}

}  // namespace
}  // namespace platform
