// One run of a program under the limits of a tool run: its standard output goes to a sink
// as it arrives, its standard error is kept for the message, and it is stopped (SIGTERM,
// then SIGKILL) when it runs too long, writes too much or nodeflash is asked to end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"
#include "ToolLimits.h"

namespace nodeflash {

struct RunEnd {
    enum class Kind { Ended, NotStarted, TimedOut, TooMuchOutput, Interrupted };
    Kind kind = Kind::NotStarted;
    std::optional<ExitStatus> status;  // when it was reaped
    int signal = 0;                    // Interrupted: the signal nodeflash received
    bool killed = false;               // it ignored SIGTERM and needed SIGKILL
    std::string problem;               // NotStarted: why
    std::string errorOutput;           // its standard error, at most ToolLimits::errorCap bytes

    bool succeeded() const { return kind == Kind::Ended && status && status->success(); }
};

using OutputSink = std::function<void(std::string_view bytes)>;

RunEnd runSupervised(const std::string& program, const std::vector<std::string>& arguments,
                     const ToolLimits& limits, const OutputSink& onOutput);

// Why a run did not succeed, for a person: "<what> ended with exit status 1", "<what> did
// not finish within 300 seconds and was stopped", and so on; then "; <advice>" and the
// tool's error output on indented lines.
std::string describeFailure(const std::string& what, const RunEnd& end, const ToolLimits& limits,
                            const std::string& advice);

// A tool's error output as lines below a message ("\n  it reported: ..."); empty when it said nothing.
std::string reportedLines(std::string_view errorOutput);

}  // namespace nodeflash
