// A stand-in for cmd-busmate that does what its steps say, so that tests can start a real
// process without a shell. The steps are its arguments, or, when it is installed in the
// tool's place, the variable NODEFLASH_STAND_IN_STEPS (steps separated by '\x1f').
//
//   out:TEXT  err:TEXT        write TEXT to standard output / error
//   exit:N  raise:N           end with status N / by signal N
//   echo-args                 print every later argument as "[argument]" lines, end with 0
//   flood-out:N flood-err:N   write N bytes; stops quietly when the reader has gone
//   ignore-term               ignore SIGTERM from now on
//   sleep                     wait for a signal (at most a minute)
//   record-signal:PATH        on SIGINT or SIGTERM write its name to PATH and end with 128+signal
//   pid-to:PATH               write our pid to PATH (whole or not at all)
//   hold-lock:PATH            take an exclusive flock on PATH, keep it until we end
//   wait-stdin                read standard input until it ends (at most a minute)
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr auto kLongest = std::chrono::seconds(60);

std::string recordPath;

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void flood(int fd, std::size_t count) {
    const std::string chunk(4096, 'x');
    while (count > 0) {
        const std::size_t size = count < chunk.size() ? count : chunk.size();
        if (!writeAll(fd, std::string_view(chunk).substr(0, size))) {
            return;
        }
        count -= size;
    }
}

extern "C" void recordSignal(int number) {
    const char* name = number == SIGINT ? "SIGINT\n" : number == SIGTERM ? "SIGTERM\n" : "other\n";
    const int fd = ::open(recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)::write(fd, name, std::strlen(name));
        ::close(fd);
    }
    ::_exit(128 + number);
}

void sleepForAMinute() {
    const auto end = std::chrono::steady_clock::now() + kLongest;
    while (std::chrono::steady_clock::now() < end) {
        ::poll(nullptr, 0, 1000);
    }
}

void waitForStandardInput() {
    const auto end = std::chrono::steady_clock::now() + kLongest;
    char buffer[256];
    while (std::chrono::steady_clock::now() < end) {
        pollfd entry{STDIN_FILENO, POLLIN, 0};
        if (::poll(&entry, 1, 1000) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            return;
        }
    }
}

void writeFileAtOnce(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !writeAll(fd, text)) {
        std::fprintf(stderr, "stand-in: cannot write %s\n", partial.c_str());
        std::exit(120);
    }
    ::close(fd);
    std::rename(partial.c_str(), path.c_str());
}

void holdLock(const std::string& path) {
    // Left open on purpose: the lock lasts as long as the process.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        std::fprintf(stderr, "stand-in: cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(121);
    }
}

// Runs one step; false when the remaining steps are not steps (echo-args).
bool runStep(std::string_view step, const std::vector<std::string>& rest) {
    const auto colon = step.find(':');
    const std::string_view name = step.substr(0, colon);
    const std::string value(colon == std::string_view::npos ? std::string_view() : step.substr(colon + 1));
    if (name == "out" || name == "err") {
        writeAll(name == "out" ? STDOUT_FILENO : STDERR_FILENO, value);
    } else if (name == "exit") {
        std::exit(std::atoi(value.c_str()));
    } else if (name == "raise") {
        std::signal(std::atoi(value.c_str()), SIG_DFL);
        std::raise(std::atoi(value.c_str()));
    } else if (name == "echo-args") {
        for (const std::string& argument : rest) {
            writeAll(STDOUT_FILENO, "[" + argument + "]\n");
        }
        return false;
    } else if (name == "flood-out" || name == "flood-err") {
        flood(name == "flood-out" ? STDOUT_FILENO : STDERR_FILENO, std::strtoull(value.c_str(), nullptr, 10));
    } else if (name == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
    } else if (name == "sleep") {
        sleepForAMinute();
    } else if (name == "record-signal") {
        recordPath = value;
        std::signal(SIGINT, recordSignal);
        std::signal(SIGTERM, recordSignal);
    } else if (name == "pid-to") {
        writeFileAtOnce(value, std::to_string(::getpid()));
    } else if (name == "hold-lock") {
        holdLock(value);
    } else if (name == "wait-stdin") {
        waitForStandardInput();
    } else {
        std::fprintf(stderr, "stand-in: unknown step '%s'\n", std::string(step).c_str());
        std::exit(122);
    }
    return true;
}

std::vector<std::string> stepsFrom(int argc, char** argv) {
    std::vector<std::string> steps;
    if (const char* variable = std::getenv("NODEFLASH_STAND_IN_STEPS")) {
        std::string_view text = variable;
        for (auto end = text.find('\x1f'); !text.empty(); end = text.find('\x1f')) {
            steps.emplace_back(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
        return steps;
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> steps = stepsFrom(argc, argv);
    for (std::size_t index = 0; index < steps.size(); ++index) {
        if (!runStep(steps[index],
                     std::vector<std::string>(steps.begin() + static_cast<long>(index) + 1, steps.end()))) {
            break;
        }
    }
    return 0;
}
