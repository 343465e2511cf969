/*
 * Runs the bench program as a child process and judges it by its standard output, its exit status
 * and the files it leaves. Program owns the child and the read end of its output pipe; ProgramTest
 * supplies a temporary work folder for scenarios and roots. A test reads first and then calls
 * stop() or wait(), which reap the child and give its exit status.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/core/bench_root.hpp"

namespace fs = std::filesystem;

extern char** environ;

namespace bench {
namespace {

// vardex-bench as a script runs it: started with a scenario, read until "ready", stopped
// with a signal.
class Program {
public:
    explicit Program(std::vector<std::string> arguments) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes its standard output into the pipe. Standard error is not redirected, so
        // messages written there are not part of what readUntilReady() returns.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The program name goes in before the pointers are collected, since inserting moves the
        // strings and would leave earlier pointers dangling.
        arguments.insert(arguments.begin(), VARDEX_BENCH_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, VARDEX_BENCH_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's copy of the write end is closed by now. If it stayed open, read() would
        // never report the end of output after the child exits.
        output_ = out[0];
    }
    // Kills and reaps a child that no one waited for, for instance when an assertion ended the
    // test early.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }

    // Output up to and including the line "ready", or all of it if the program ends.
    std::string readUntilReady() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{output_, POLLIN, 0};
            // Waiting in steps of 100 ms lets the loop look at the ten-second deadline even when
            // the program prints nothing.
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            // Zero means the program closed its output without saying "ready"; what it printed up
            // to then is returned.
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    int stop(int signal) {
        ::kill(pid_, signal);
        return wait();
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once reaped, the process id may be given to another process, so the destructor must not
        // signal it.
        pid_ = -1;
        // A child ended by a signal has no exit status and gives -1, so a test expecting 0 also
        // proves that the program handled the signal itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto root = BenchRoot::create(std::nullopt);
        ASSERT_TRUE(root);
        work_.emplace(std::move(*root));
    }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path file = work_->path() / name;
        std::ofstream(file) << text;
        return file;
    }
    // Optional because the folder is made in SetUp(), where a failure can be asserted.
    std::optional<BenchRoot> work_;
};

TEST_F(ProgramTest, PrintsWhereEverythingIsAndCleansUpOnSignal) {
    // A root folder the program made goes entirely; a given one keeps what it held.
    for (const auto& [signal, given] : {std::pair{SIGTERM, false}, std::pair{SIGINT, true}}) {
        const fs::path scenario = write("two.json", R"({"manikins": [{"nodes": [{"extendedId": 1}]}, {}]})");
        const fs::path root = work_->path() / (given ? "given" : "made");
        if (given) {
            // Only the given root exists beforehand, with a folder of its own in it; in the other
            // round the program has to create the root.
            fs::create_directories(root / "mine");
        }
        Program program({scenario.string(), "--root", root.string()});
        EXPECT_EQ(program.readUntilReady(),
                  "VARDEX_SYSFS=" + (root / "sys").string() + "\n" + "VARDEX_DEVDIR=" + (root / "dev").string() + "\n" +
                      "VARDEX_USB_BUS=" + (root / "usb").string() + "\n" + (root / "dev/ttyACM0").string() + "\n" +
                      (root / "dev/ttyACM1").string() + "\nready\n");
        EXPECT_TRUE(fs::exists(root / "sys/class/tty/ttyACM1/device"));
        EXPECT_EQ(program.stop(signal), 0);
        // The expected value is the flag itself: the made root must be gone and the given one
        // still there, while the bench's own "sys" is gone in both rounds.
        EXPECT_EQ(fs::exists(root), given);
        EXPECT_EQ(fs::exists(root / "mine"), given);
        EXPECT_FALSE(fs::exists(root / "sys"));
    }
}

TEST_F(ProgramTest, BadStartsEndWithAMessageAndAFailure) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const fs::path broken = write("broken.json", "{ not json");
    const fs::path bad = write("bad.json", R"({"manikins": [{"nodes": [{}]}]})");
    // Wrong command lines are expected to end with 2, and a scenario that is missing, unparsable
    // or refused with 1. The node in bad.json has no extendedId.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"--root"}, 2},
        {{broken.string(), "extra"}, 2},
        {{(work_->path() / "missing.json").string()}, 1},
        {{broken.string()}, 1},
        {{bad.string()}, 1},
    };
    for (const Case& c : cases) {
        Program program(c.arguments);
        // Returns as soon as the program exits and its end of the pipe closes, so these cases do
        // not wait out the deadline.
        EXPECT_EQ(program.readUntilReady(), "");
        EXPECT_EQ(program.wait(), c.status);
    }
}

}  // namespace
}  // namespace bench
