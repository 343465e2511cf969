// The runner every end-to-end suite relies on: what it feeds, what it collects, and that
// its deadline and signals really end a program.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vardex/testing/ScratchFolder.h"
#include "vardex/testing/StartedProgram.h"

namespace vardex::testing {
namespace {

using namespace std::chrono_literals;

TEST(StartedProgram, FeedsItsInputAndCollectsItsOutputsAndExitStatus) {
    const ScratchFolder folder("vardex-testing");
    // Each part of the command shows one setting at work: cat the input, GREETING the environment,
    // pwd the working folder and 3 the exit status. Sending two of them to standard error also
    // shows that the streams are kept apart.
    const ProgramRun run = runProgram({.argv = {"/bin/sh", "-c", "cat; echo \"$GREETING\" >&2; pwd >&2; exit 3"},
                                       .folder = folder.path(),
                                       .environment = {{"GREETING", "hello"}},
                                       .outputs = folder / "run",
                                       .input = "line one\nline two\n"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "line one\nline two\n");
    EXPECT_EQ(run.err, "hello\n" + folder.string() + "\n");
}

// Whether the process is gone or only waits to be reaped.
bool ended(const std::string& pid) {
    const std::string stat = fileText("/proc/" + pid + "/stat");
    // The command name stands in parentheses and may itself contain one, so the last one is looked
    // for. In "123 (sleep) Z 1" the text from there starts with ") Z", a zombie; an empty text
    // means the process is gone.
    const std::size_t state = stat.rfind(')');
    return stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0);
}

TEST(StartedProgram, EndsAProgramThatOutlivesItsDeadlineWithItsChildren) {
    const ScratchFolder folder("vardex-testing");
    StartedProgram program(
        {.argv = {"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, .folder = folder.path(), .outputs = folder / "run"});
    // Waiting for the line feed makes sure that the child's pid has been written in full before it
    // is read.
    ASSERT_TRUE(program.waitForOutput("\n", Clock::now() + 10s)) << program.err();
    const std::string child = program.out().substr(0, program.out().find('\n'));
    // Without this the check at the end would also pass for a child that never ran.
    ASSERT_FALSE(ended(child));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(program.waitUntil(start + 200ms), std::nullopt);
    // Far below the 60 s of the sleep, so the program was ended and did not finish by itself.
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(program.running());
    // The shell's child went with it, not left running on its own.
    const Clock::time_point deadline = Clock::now() + 10s;
    while (!ended(child) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // The killed child is not this process's own to reap, so its end is polled for, and a zombie
    // counts as ended.
    EXPECT_TRUE(ended(child)) << "process " << child << " outlived the deadline";
}

TEST(StartedProgram, ReportsTheSignalThatEndedIt) {
    const ScratchFolder folder("vardex-testing");
    // exec puts sleep in the shell's place under the same pid, so the signal hits sleep directly
    // and leaves no child behind.
    StartedProgram program(
        {.argv = {"/bin/sh", "-c", "echo waiting; exec sleep 60"}, .folder = folder.path(), .outputs = folder / "run"});
    ASSERT_TRUE(program.waitForOutput("waiting\n", Clock::now() + 10s));
    program.signal(SIGTERM);
    // -1 stands for any signal; which one it was can only be read from the raw status.
    EXPECT_EQ(program.waitUntil(Clock::now() + 10s), -1);
    EXPECT_TRUE(WIFSIGNALED(program.status()) && WTERMSIG(program.status()) == SIGTERM);
}

TEST(StartedProgram, StopsWaitingForOutputWhenTheProgramEndsWithoutIt) {
    const ScratchFolder folder("vardex-testing");
    StartedProgram program(
        {.argv = {"/bin/sh", "-c", "echo something else"}, .folder = folder.path(), .outputs = folder / "run"});
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(program.waitForOutput("ready", start + 60s));
    // The deadline is 60 s away, so returning within 30 s shows that the program's end stopped the
    // wait.
    EXPECT_LT(Clock::now() - start, 30s);
    EXPECT_EQ(program.out(), "something else\n");
}

}  // namespace
}  // namespace vardex::testing
