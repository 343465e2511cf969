/*
 * Runs a program with pipes on its standard input and output, so that its creator can read its
 * lines, close its input, signal it and wait for its end. Output is gathered in pending_, from
 * which lines are cut. Once the child has been collected, pid_ is -1, so a later signal cannot hit
 * another process that was given the same number.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace busmate_test {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, since poll takes a negative timeout as no limit at all.
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below
    // stay open there. Otherwise the child would hold the write end of its own input and never see
    // it end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These pointers lead into words, which must stay unchanged until the spawn.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; if it kept the write end of the output, reading would
    // never reach the end.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProgram::~ChildProgram() {
    closeInput();
    // A limit of zero looks once. A child still running is killed, then waited for so that it does
    // not remain a zombie.
    if (pid_ > 0 && !waitForEnd(std::chrono::milliseconds(0))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) {
        close(output_);
    }
}

// Returns a line without its newline and keeps the rest for the next call. Gives nothing at the
// limit, at the end of the output or on an error; an unfinished line then stays in pending_.
std::optional<std::string> ChildProgram::readLine(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd entry{output_, POLLIN, 0};
        if (poll(&entry, 1, millisecondsLeft(deadline)) <= 0) {
            return std::nullopt;
        }
        char chunk[256];
        const ssize_t count = read(output_, chunk, sizeof chunk);
        if (count <= 0) {
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<size_t>(count));
    }
}

void ChildProgram::closeInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void ChildProgram::signal(int number) {
    if (pid_ > 0) {
        kill(pid_, number);
    }
}

// The result is the raw wait status, not the exit code: on Linux, exit code 3 arrives as 768. It
// is given once; later calls return nothing.
std::optional<int> ChildProgram::waitForEnd(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        // Asking before looking at the deadline lets even a zero limit collect a child that has
        // already ended.
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            return status;
        }
        if (ended < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace busmate_test
