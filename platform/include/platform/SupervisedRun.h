// One run of a program under limits: its standard output goes to a sink as it arrives, its
// standard error is kept for the message, and it is stopped (asked to end, then killed) when
// it runs too long, writes too much or this program is asked to end (see SignalRelay).
// It runs in a process group of its own, so that a terminal's Ctrl-C reaches it once,
// passed on by the relay, not twice.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ChildProcess.h"

namespace platform {

struct SupervisionLimits {
    std::chrono::milliseconds runLimit{std::chrono::minutes(5)};
    // After the request to end, the time the program gets to give its locks back before it is killed.
    std::chrono::milliseconds stopGrace{std::chrono::seconds(3)};
    std::size_t outputCap = 4 * 1024 * 1024;  // standard output; more stops the program
    std::size_t errorCap = 64 * 1024;         // standard error kept for the message; the rest is dropped
};

struct RunEnd {
    enum class Kind { Ended, NotStarted, TimedOut, TooMuchOutput, Interrupted };
    Kind kind = Kind::NotStarted;
    std::optional<ExitStatus> status;  // when it was reaped
    int signal = 0;                    // Interrupted: the signal this program received
    bool killed = false;               // it ignored the request to end and was killed
    std::string problem;               // NotStarted: why
    std::string errorOutput;           // its standard error, at most SupervisionLimits::errorCap bytes

    bool succeeded() const { return kind == Kind::Ended && status && status->success(); }
};

using OutputSink = std::function<void(std::string_view bytes)>;

RunEnd runSupervised(const std::string& program, const std::vector<std::string>& arguments,
                     const SupervisionLimits& limits, const OutputSink& onOutput);

}  // namespace platform
