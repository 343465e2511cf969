/*
 * Puts the end of a tool run into words. describeFailure chooses the sentence by the kind of end,
 * lets howItEnded add what became of a stopped process, and then appends the advice and, for most
 * kinds, the tool's error output through reportedLines.
 */
#include "RunFailure.h"

#include "platform/SignalRelay.h"

namespace nodeflash {
namespace {

using std::chrono::milliseconds;

// Tenths are cut off, not rounded: 300000 ms gives "300", 1500 gives "1.5" and 1290 gives "1.2".
std::string seconds(milliseconds span) {
    if (span.count() % 1000 == 0) {
        return std::to_string(span.count() / 1000);
    }
    return std::to_string(span.count() / 1000) + "." + std::to_string(span.count() % 1000 / 100);
}

std::string howItEnded(const RunEnd& end) {
    if (!end.status) {
        return ", but could not be reaped; end it by hand";
    }
    return end.killed ? " (killed: it ignored the request to end)" : "";
}

}  // namespace

std::string reportedLines(std::string_view errorOutput) {
    std::string text(errorOutput);
    // Trailing line ends go first, so output made up only of them counts as silence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "";
    }
    std::string lines = "\n  it reported: ";
    for (const char character : text) {
        lines += character;
        if (character == '\n') {
            // Indents the line that follows: "a\nb\n" becomes "\n  it reported: a\n  b".
            lines += "  ";
        }
    }
    return lines;
}

std::string describeFailure(const std::string& what, const RunEnd& end, const ToolLimits& limits,
                            const std::string& advice) {
    const std::string then = advice.empty() ? "" : "; " + advice;
    switch (end.kind) {
        case RunEnd::Kind::NotStarted:
            return end.problem + then;
        case RunEnd::Kind::TimedOut:
            return what + " did not finish within " + seconds(limits.runLimit) + " seconds and was stopped" +
                   howItEnded(end) + then + reportedLines(end.errorOutput);
        case RunEnd::Kind::TooMuchOutput:
            return what + " wrote more than " + std::to_string(limits.outputCap) +
                   " bytes on its standard output and was stopped" + howItEnded(end) + then +
                   reportedLines(end.errorOutput);
        case RunEnd::Kind::Interrupted:
            // With no status the part about the running tool is left out and only the signal and
            // the advice remain.
            return std::string("nodeflash was asked to end (") + platform::signalName(end.signal) + ")" +
                   (end.status ? " while " + what + " ran; it was stopped" + howItEnded(end) : "") + then;
        // Listed instead of a default, so that a compiler which checks enum switches can point out
        // a kind added later.
        case RunEnd::Kind::Ended:
            break;
    }
    return what + " ended with " + (end.status ? end.status->describe() : "an unknown status") + then +
           reportedLines(end.errorOutput);
}

}  // namespace nodeflash
