// The tool as a child process of the given program file, run under the limits of a tool run.
#pragma once

#include <string>

#include "RunFailure.h"
#include "ToolLimits.h"
#include "ToolRunner.h"

namespace nodeflash {

class ProcessToolRunner final : public ToolRunner {
public:
    explicit ProcessToolRunner(std::string program, ToolLimits limits = {})
        : program_(std::move(program)), limits_(limits) {}

    Expected<ToolOutput> run(const ToolArguments& arguments) override;
    Expected<StreamEnd> stream(const ToolArguments& arguments, const LineSink& sink,
                               std::chrono::milliseconds runLimit) override;
    // Under the runner's own run limit.
    Expected<StreamEnd> stream(const ToolArguments& arguments, const LineSink& sink) {
        return stream(arguments, sink, limits_.runLimit);
    }

private:
    std::string describe(const ToolArguments& arguments) const;
    std::string failure(const ToolArguments& arguments, const RunEnd& end) const;

    std::string program_;
    ToolLimits limits_;
};

}  // namespace nodeflash
