/*
 * Prints progress, bar text and phase only when they differ from what was last printed, so
 * repeated updates of the same state add no lines.
 */
#include "ConsoleUpgradeView.h"

namespace vardex::ctl {

void ConsoleUpgradeView::setProgress(const TextProgressModel& progress) {
    if (progress.position() != position_) {
        position_ = progress.position();
        line("progress " + std::to_string(position_));
    }
    if (progress.showText() && !progress.text().empty() && progress.text() != barText_) {
        barText_ = progress.text();
        line(barText_);
    }
}

void ConsoleUpgradeView::setPhase(const std::string& text) {
    if (text != phase_) {
        phase_ = text;
        line(text);
    }
}

void ConsoleUpgradeView::line(const std::string& text) {
    // Flushed line by line, so a reader on a pipe sees progress at once.
    out_ << text << (text.ends_with('\n') ? "" : "\n") << std::flush;
}

}  // namespace vardex::ctl
