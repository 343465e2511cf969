// Runs the CAN configuration tool once. The seam between nodeflash's logic and processes:
// tests put a scripted runner here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Expected.h"

namespace nodeflash {

using ToolArguments = std::vector<std::string>;
using LineSink = std::function<void(const std::string& line)>;

struct StreamEnd {
    // Why the tool could not be started; empty when it ran. Its exit status is not used.
    std::string startProblem;
};

class ToolRunner {
public:
    virtual ~ToolRunner() = default;

    // Runs the tool to its end and returns its whole standard output. An error when it
    // cannot be started or does not end with status 0.
    virtual Expected<std::string> run(const ToolArguments& arguments) = 0;

    // Runs the tool and hands every line of its standard output to `sink` as it arrives,
    // on a reader task. An error only when the output cannot be read.
    virtual Expected<StreamEnd> stream(const ToolArguments& arguments, const LineSink& sink) = 0;
};

}  // namespace nodeflash
