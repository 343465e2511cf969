#pragma once
// A program started as a process of its own and waited for with a deadline: what every
// test that runs an installed program, the bench program or a tool uses.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardex::testing {

using Clock = std::chrono::steady_clock;

// Far above any normal run of the installed programs, below the limit CTest sets a test.
inline constexpr std::chrono::seconds kRunBound{240};

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);

// This process's environment with `extra` set over it, as "NAME=value" texts.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra);

struct ProgramStart {
    std::vector<std::string> argv;
    std::filesystem::path folder;                      // its working folder
    std::map<std::string, std::string> environment{};  // set over this process's own
    // Its standard output and error go to this path with ".out" and ".err" appended.
    std::filesystem::path outputs;
    // What it reads on standard input (through a file next to the outputs); nothing when empty.
    std::string input{};
};

// The program in a process group of its own; whatever of it still runs when this object
// goes is killed.
class StartedProgram {
public:
    explicit StartedProgram(const ProgramStart& start);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // -1 when it could not be started.
    pid_t pid() const { return pid_; }
    bool running();

    // The exit status (-1 after a signal); nothing when it still runs at the deadline, and
    // then its whole group is killed. `meanwhile` is called every few milliseconds.
    std::optional<int> waitUntil(Clock::time_point deadline, const std::function<void()>& meanwhile = {});
    // Whether its standard output holds `text` before the deadline; false as soon as it ends
    // without.
    bool waitForOutput(std::string_view text, Clock::time_point deadline);
    void signal(int number) const;
    // The raw wait status, once it ended.
    int status() const { return status_; }
    std::string out() const { return fileText(out_); }
    std::string err() const { return fileText(err_); }

private:
    bool reap(int options);

    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// Starts the program and waits for it, at most kRunBound; a run past that fails the test
// and counts as not exited.
ProgramRun runProgram(const ProgramStart& start);

}  // namespace vardex::testing
