#include "ConsoleUpgradeView.h"

#include <sstream>

namespace vardex {
namespace {

// Every line on the console names the manikin already.
constexpr std::string_view kManikinPrefix = "Manikin : ";

std::string withoutPrefix(const std::string& text) {
    return text.starts_with(kManikinPrefix) ? text.substr(kManikinPrefix.size()) : text;
}

}  // namespace

void ConsoleUpgradeView::setProgress(const TextProgressModel& progress) {
    if (progress.showText() && !progress.text().empty()) console_.show(withoutPrefix(progress.text()));
}

void ConsoleUpgradeView::setPhase(const std::string& text) {
    if (!text.empty()) console_.show(withoutPrefix(text));
}

// Reports of several manikins interleave on standard error: each of their lines says whose it is.
void ConsoleUpgradeView::report(const std::string& text) {
    reportedProblems_ = true;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        console_.errorLine(console_.label() + ": " + line);
    }
}

}  // namespace vardex
