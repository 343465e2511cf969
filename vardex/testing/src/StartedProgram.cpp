/*
 * Starts a program with posix_spawn, sends its outputs to files and follows it with waitpid. reap
 * is the one place that records the end and the wait status; running polls through it, and the
 * waiting functions build on running. Once the end is recorded the pid is neither signalled nor
 * waited for again, because the system may give the number to another process. runProgram joins
 * these steps for callers that only want the result.
 */
#include "vardex/testing/StartedProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace vardex::testing {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Inherited entries that `extra` sets are left out, so each of those names occurs once and
        // the child cannot pick up the old value.
        if (extra.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
    }
    for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
    return environment;
}

namespace {

// The pointers lead into the strings themselves, so `texts` must stay alive and unchanged while
// they are used. The closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

StartedProgram::StartedProgram(const ProgramStart& start)
    : out_(start.outputs.string() + ".out"), err_(start.outputs.string() + ".err") {
    std::vector<std::string> environment = environmentWith(start.environment);
    std::vector<std::string> argv = start.argv;
    if (argv.empty()) return;
    std::vector<char*> envp = pointersTo(environment);
    std::vector<char*> args = pointersTo(argv);
    // Reading from /dev/null gives end of file at once, so a program without input cannot hang on
    // the test's own terminal.
    std::string input = "/dev/null";
    if (!start.input.empty()) {
        input = start.outputs.string() + ".in";
        std::ofstream(input, std::ios::binary | std::ios::trunc) << start.input;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order added, so the paths opened below are
    // resolved from the new folder. Keep `outputs` absolute: this process writes the input and
    // reads the results from its own folder.
    posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that its children are killed with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child's pid the group's number, which is what lets kill(-pid_) reach the
    // whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The program is not searched for in PATH, so argv[0] must be a path. The pid is unspecified
    // after a failure and is therefore set back to -1.
    if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

StartedProgram::~StartedProgram() {
    // The check on pid_ matters: for a program that never started, -pid_ would be 1, the number of
    // a foreign process.
    if (!ended_ && pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        // Waits without WNOHANG so that no zombie is left behind; SIGKILL cannot be caught or
        // ignored.
        reap(0);
    }
}

bool StartedProgram::running() { return pid_ > 0 && !ended_ && !reap(WNOHANG); }

std::optional<int> StartedProgram::waitUntil(Clock::time_point deadline, const std::function<void()>& meanwhile) {
    while (running()) {
        if (Clock::now() >= deadline) {
            ::kill(-pid_, SIGKILL);
            reap(0);
            return std::nullopt;
        }
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A program that could not be started gives nothing too, the same as a missed deadline; pid()
    // tells the two apart.
    if (pid_ <= 0) return std::nullopt;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool StartedProgram::waitForOutput(std::string_view text, Clock::time_point deadline) {
    for (;;) {
        // Read before asking whether it runs: what it wrote before it ended still counts.
        const bool stillRunning = running();
        if (out().find(text) != std::string::npos) return true;
        if (!stillRunning || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void StartedProgram::signal(int number) const {
    // Goes to the program alone and not to its group, unlike the kill at a deadline.
    if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

bool StartedProgram::reap(int options) {
    pid_t done = -1;
    // A signal arriving in this process can interrupt the wait, which says nothing about the
    // child, so the call is repeated.
    while ((done = ::waitpid(pid_, &status_, options)) < 0 && errno == EINTR) {}
    // With WNOHANG waitpid returns 0 while the child runs, which leaves this false. The flag is
    // assigned anew each time, so callers check ended_ first: a second wait after the end would
    // clear it.
    ended_ = done == pid_;
    return ended_;
}

ProgramRun runProgram(const ProgramStart& start) {
    StartedProgram program(start);
    const std::optional<int> status = program.waitUntil(Clock::now() + kRunBound);
    EXPECT_TRUE(status) << (start.argv.empty() ? "" : start.argv.front()) << " did not end within " << kRunBound.count()
                        << " s";
    // After a missed deadline the outputs still hold what the program wrote before it was killed,
    // which helps to explain the failure.
    return {status.value_or(-1), program.out(), program.err()};
}

}  // namespace vardex::testing
