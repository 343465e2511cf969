// A child for the process tests: runs its arguments as a little script of commands, in order.
//   print TEXT | print-error TEXT | print-pid | print-cwd | report-fd N | ignore-term | signal N | exit N |
//   sleep-forever
// With nothing left to do it exits 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

void say(int fd, const std::string& text) {
    std::string line = text + "\n";
    (void)!::write(fd, line.data(), line.size());
}

int number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const char* operand = i + 1 < argc ? argv[i + 1] : "";
        if (command == "print") {
            say(STDOUT_FILENO, operand);
            ++i;
        } else if (command == "print-error") {
            say(STDERR_FILENO, operand);
            ++i;
        } else if (command == "print-pid") {
            say(STDOUT_FILENO, std::to_string(::getpid()));
        } else if (command == "print-cwd") {
            char folder[PATH_MAX];
            say(STDOUT_FILENO, ::getcwd(folder, sizeof folder) != nullptr ? folder : "?");
        } else if (command == "report-fd") {
            say(STDOUT_FILENO, ::fcntl(number(operand), F_GETFD) >= 0 ? "open" : "closed");
            ++i;
        } else if (command == "ignore-term") {
            ::signal(SIGTERM, SIG_IGN);
        } else if (command == "signal") {
            ::raise(number(operand));
            return 99;
        } else if (command == "exit") {
            return number(operand);
        } else if (command == "sleep-forever") {
            for (;;) {
                ::pause();
            }
        } else {
            say(STDERR_FILENO, "unknown command: " + command);
            return 98;
        }
    }
    return 0;
}
