/*
 * Turns upgrade window updates into flushed text lines, progress on one stream and problems on the
 * other. Titles, phases and bar texts are each compared with the last one, so repeats stay off the
 * log. SilentRunLog forwards to such a view only in a silent run.
 */
#include "vardex/app/HeadlessUpgradeView.h"

#include <cctype>
#include <iostream>
#include <ostream>

namespace vardex {

// Rounds percentages down to tens and keeps other numbers: "Part 2: 47%" gives "Part 2: 40%", and
// 5% gives "00%".
std::string phaseTenthKey(const std::string& phaseText) {
    std::string key;
    std::size_t i = 0;
    while (i < phaseText.size()) {
        if (!std::isdigit(static_cast<unsigned char>(phaseText[i]))) {
            key += phaseText[i++];
            continue;
        }
        std::size_t end = i;
        while (end < phaseText.size() && std::isdigit(static_cast<unsigned char>(phaseText[end]))) ++end;
        const bool isPercent = end < phaseText.size() && phaseText[end] == '%';
        std::string digits = phaseText.substr(i, end - i);
        // Six digits at most keep std::stoi within int range, so a long number cannot throw.
        if (isPercent) digits = std::to_string(std::stoi(digits.substr(0, 6)) / 10) + "0";
        key += digits;
        i = end;
    }
    return key;
}

void HeadlessUpgradeView::line(std::ostream& stream, const std::string& text) {
    std::string oneLine = text;
    while (!oneLine.empty() && (oneLine.back() == '\n' || oneLine.back() == '\r')) oneLine.pop_back();
    stream << oneLine << "\n" << std::flush;
}

void HeadlessUpgradeView::setTitle(const std::string& text) {
    if (text == title_) return;
    title_ = text;
    line(out_, text);
}

void HeadlessUpgradeView::setPhase(const std::string& text) {
    if (text.empty()) return;
    const std::string key = phaseTenthKey(text);
    // After 41%, a 47% has the same key and is dropped; 50% prints.
    if (key == phaseKey_) return;
    phaseKey_ = key;
    line(out_, text);
}

void HeadlessUpgradeView::setProgress(const TextProgressModel& progress) {
    const std::string text = progress.showText() ? progress.text() : std::string();
    // Hidden text is remembered as empty, so the same text prints again when it comes back.
    if (text == barText_) return;
    barText_ = text;
    if (!text.empty()) line(out_, text);
}

void HeadlessUpgradeView::showMessage(const std::string& text) {
    // The flag is never cleared here; one report marks the whole upgrade.
    reportedProblems_ = true;
    line(errors_, text);
}

void HeadlessUpgradeView::writeRunOutput(const std::string& text) {
    reportedProblems_ = true;
    line(errors_, text);
}

SilentRunLog::SilentRunLog(bool silent) {
    // Without silent, log_ stays null and titles, phases and progress are dropped.
    if (silent) log_ = std::make_unique<HeadlessUpgradeView>(std::cout, std::cerr);
}

void SilentRunLog::setTitle(const std::string& text) {
    if (log_) log_->setTitle(text);
}

void SilentRunLog::setProgress(const TextProgressModel& progress) {
    if (log_) log_->setProgress(progress);
}

void SilentRunLog::setPhase(const std::string& text) {
    if (log_) log_->setPhase(text);
}

void SilentRunLog::writeRunOutput(const std::string& text) {
    if (log_) {
        log_->writeRunOutput(text);
    } else {
        // Run output is still written when there is no log, unchanged and with no newline added.
        std::cerr << text << std::flush;
    }
}

}  // namespace vardex
