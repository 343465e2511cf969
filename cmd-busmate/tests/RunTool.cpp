/*
 * Starts a program as a child process and collects its two output streams and its exit code. One
 * pipe serves each stream, and both are polled together, because reading one to its end first
 * could leave the child blocked on the other once that pipe is full. The child is reaped whether
 * it ended by itself or was killed at the limit.
 */
#include "RunTool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace {

// A hung tool fails its test instead of holding the whole suite.
constexpr std::chrono::seconds runLimit{120};

void drain(int fd, std::string& into, bool& open) {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0)
        into.append(buffer.data(), static_cast<size_t>(n));
    else
        open = false;
}

}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingDirectory) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose the close-on-exec flag, so the child keeps only these ends of the pipes.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ToolRun run;
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + program);
    }

    const auto deadline = std::chrono::steady_clock::now() + runLimit;
    bool outOpen = true, errOpen = true;
    // End of file arrives only when no writer is left, which is why the parent's own write ends
    // were closed above.
    while (outOpen || errOpen) {
        // Rounding up keeps a remainder of 0.4 ms from becoming 0 and passing for the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            run.err += "(killed: still running after " + std::to_string(runLimit.count()) + " s)\n";
            break;
        }
        // poll skips negative descriptors, so a finished stream cannot keep waking the loop.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        if (fds[0].revents != 0) drain(out[0], run.out, outOpen);
        if (fds[1].revents != 0) drain(err[0], run.err, errOpen);
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
