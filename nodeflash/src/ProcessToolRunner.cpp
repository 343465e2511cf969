#include "ProcessToolRunner.h"

#include <filesystem>

#include "LineSplitter.h"
#include "RunFailure.h"
#include "platform/PathText.h"

namespace nodeflash {
namespace {

std::string adviceFor(const RunEnd& end) {
    switch (end.kind) {
        case RunEnd::Kind::NotStarted:
            return "check that cmd-busmate is installed in cmd-busmate/bin beside nodeflash and can be executed";
        case RunEnd::Kind::Interrupted:
            return "run vardex again to finish";
        default:
            return "check that the manikin is connected and switched on, then run vardex again";
    }
}

}  // namespace

// The tool's name and its arguments, as a person would type them.
std::string ProcessToolRunner::describe(const ToolArguments& arguments) const {
    std::string text = platform::utf8Of(platform::pathOf(program_).filename());
    for (const std::string& argument : arguments) {
        text += " " + argument;
    }
    return text;
}

std::string ProcessToolRunner::failure(const ToolArguments& arguments, const RunEnd& end) const {
    return describeFailure(describe(arguments), end, limits_, adviceFor(end));
}

Expected<ToolOutput> ProcessToolRunner::run(const ToolArguments& arguments) {
    std::string output;
    RunEnd end =
        runSupervised(program_, arguments, limits_, [&output](std::string_view bytes) { output.append(bytes); });
    // Output gathered before a failure is dropped; only the tool's error output can still appear
    // in the message.
    if (!end.succeeded()) {
        return Error{failure(arguments, end)};
    }
    return ToolOutput{std::move(output), std::move(end.errorOutput)};
}

Expected<StreamEnd> ProcessToolRunner::stream(const ToolArguments& arguments, const LineSink& sink,
                                              std::chrono::milliseconds runLimit) {
    ToolLimits limits = limits_;
    limits.runLimit = runLimit;
    LineSplitter lines(sink);
    const RunEnd end =
        runSupervised(program_, arguments, limits, [&lines](std::string_view bytes) { lines.feed(bytes); });
    lines.finish();
    const std::string problem =
        end.succeeded() ? "" : describeFailure(describe(arguments), end, limits, adviceFor(end));
    if (end.kind == RunEnd::Kind::Interrupted) {
        return Error{problem};
    }
    return StreamEnd{problem};
}

}  // namespace nodeflash
