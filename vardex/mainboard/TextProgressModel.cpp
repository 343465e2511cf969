#include "vardex/mainboard/TextProgressModel.h"

#include <utility>

namespace vardex {
namespace {

// The bar has one line: a line end drawn there would be a box glyph (Windows) or nothing at
// all. Those at the end go, each run of them inside becomes one blank.
std::string oneLine(const std::string& text) {
    std::string line;
    bool pendingBreak = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            pendingBreak = true;
            continue;
        }
        if (pendingBreak && !line.empty()) line += ' ';
        pendingBreak = false;
        line += c;
    }
    return line;
}

}  // namespace

int TextProgressModel::setPosition(int position) { return std::exchange(position_, position); }

int TextProgressModel::setStep(int step) { return std::exchange(step_, step); }

void TextProgressModel::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

// Returns false if the text is unchanged.
bool TextProgressModel::setText(const std::string& text) {
    if (text == text_) return false;
    text_ = text;
    return true;
}

// Needs lower_ below upper_, which both callers check first. In a range of 0 to 200, position 50
// gives 0.25, thus 75 of 300 pixels or "25%".
double TextProgressModel::fraction() const {
    return static_cast<double>(position_ - lower_) / static_cast<double>(upper_ - lower_);
}

int TextProgressModel::barWidth(int clientWidth) const {
    if (lower_ >= upper_) return 0;
    return static_cast<int>(clientWidth * fraction());
}

std::string TextProgressModel::displayText() const {
    if (!showText_ || lower_ >= upper_) return {};
    if (!text_.empty()) return oneLine(text_);
    return std::to_string(static_cast<int>(fraction() * 100)) + "%";
}

}  // namespace vardex
