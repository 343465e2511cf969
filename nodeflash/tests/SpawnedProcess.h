// A program started by a test without a shell: its standard input is a pipe the test
// can close, its standard output a pipe the test can read line by line, its standard
// error a file. Every wait is bounded; a process still there at the end is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace nodeflash::testing {

using std::chrono::milliseconds;

// Waits until `condition` holds, looking every few milliseconds; false when `limit` passed.
inline bool eventually(const std::function<bool()>& condition, milliseconds limit = milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

class SpawnedProcess {
public:
    struct Request {
        std::string program{};
        std::vector<std::string> arguments{};         // after argv[0]
        std::vector<std::string> extraEnvironment{};  // "NAME=value"
        std::filesystem::path workingDirectory{};     // empty: ours
        std::filesystem::path errorFile{};            // empty: /dev/null
    };

    explicit SpawnedProcess(const Request& request) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        input_ = input[1];
        output_ = output[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string errorFile = request.errorFile.empty() ? "/dev/null" : request.errorFile.string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (!request.workingDirectory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
        }
        std::vector<std::string> words{request.program};
        words.insert(words.end(), request.arguments.begin(), request.arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment(request.extraEnvironment);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, request.program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
    }

    ~SpawnedProcess() {
        closeInput();
        if (output_ >= 0) {
            ::close(output_);
        }
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            (void)waitForExit(milliseconds(10000));
        }
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void closeInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }

    // The next line of its standard output, without the line end; nothing at its end or after `limit`.
    std::optional<std::string> readLine(milliseconds limit = milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
            pollfd entry{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[512];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            buffered_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Everything left on its standard output, up to its end or until `limit` has passed.
    std::string readAll(milliseconds limit = milliseconds(120000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
            pollfd entry{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char chunk[4096];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            buffered_.append(chunk, static_cast<std::size_t>(count));
        }
        return std::exchange(buffered_, std::string());
    }

    // The wait status once it has ended; nothing when it is still running after `limit`.
    std::optional<int> waitForExit(milliseconds limit = milliseconds(20000)) {
        if (status_ || pid_ <= 0) {
            return status_;
        }
        eventually(
            [this] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    status_ = status;
                }
                return status_.has_value();
            },
            limit);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

}  // namespace nodeflash::testing
