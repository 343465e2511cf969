// Runs the CAN configuration tool once. The seam between nodeflash's logic and processes:
// tests put a scripted runner here.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "PlatformTypes.h"

namespace nodeflash {

using ToolArguments = std::vector<std::string>;
using LineSink = std::function<void(const std::string& line)>;

// What a tool run that ended in order printed.
struct ToolOutput {
    std::string text;    // standard output, whole
    std::string errors;  // standard error, up to its cap: what the tool said beside its document
};

struct StreamEnd {
    // Why the tool did not end in order (could not start, was stopped, ended with a status
    // other than 0), with what it wrote on standard error; empty when it ended with 0.
    // The exit status does not decide the outcome of a download; this text explains one.
    std::string problem;
};

class ToolRunner {
public:
    virtual ~ToolRunner() = default;

    // Runs the tool to its end and returns what it printed. An error when it cannot be
    // started, does not end with status 0 or is stopped.
    virtual Expected<ToolOutput> run(const ToolArguments& arguments) = 0;

    // Runs the tool and hands every line of its standard output to `sink` as it arrives; the
    // run is stopped after `runLimit` (a download's depends on its image, see ToolLimits.h).
    // An error when the output cannot be read or nodeflash was asked to end: the run stops.
    virtual Expected<StreamEnd> stream(const ToolArguments& arguments, const LineSink& sink,
                                       std::chrono::milliseconds runLimit) = 0;
};

}  // namespace nodeflash
