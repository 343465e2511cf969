// Why a tool run did not succeed, in nodeflash's words.
#pragma once

#include <string>
#include <string_view>

#include "ToolLimits.h"

namespace nodeflash {

using platform::OutputSink;
using platform::RunEnd;
using platform::runSupervised;

// Why a run did not succeed, for a person: "<what> ended with exit status 1", "<what> did
// not finish within 300 seconds and was stopped", and so on; then "; <advice>" and the
// tool's error output on indented lines.
std::string describeFailure(const std::string& what, const RunEnd& end, const ToolLimits& limits,
                            const std::string& advice);

// A tool's error output as lines below a message ("\n  it reported: ..."); empty when it said nothing.
std::string reportedLines(std::string_view errorOutput);

}  // namespace nodeflash
