// A child program started from an argument vector (never through a shell), with its
// standard output on a given descriptor and its standard input and error on /dev/null.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Expected.h"

namespace nodeflash {

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit code, or the signal number
    bool success() const { return exited && code == 0; }
    std::string describe() const;
};

class ChildProcess {
public:
    // Starts `program` with `arguments` (the program name is prepended as argv[0]).
    static Expected<ChildProcess> spawn(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        int standardOutput);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child that was never waited for is killed and reaped, so no zombie outlives it.
    ~ChildProcess();

    Expected<ExitStatus> wait();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

}  // namespace nodeflash
