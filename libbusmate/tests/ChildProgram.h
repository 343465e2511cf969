// A helper program run by a test without a shell: its standard input and output are pipes
// to the test, and every wait on it is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace busmate_test {

class ChildProgram {
public:
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProgram();  // kills it if it still runs
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next line it prints, without its end; nothing when none came within `limit`.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);
    void closeInput();
    void signal(int number);
    // Its wait status once it ended within `limit`; nothing if it still runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

}  // namespace busmate_test
