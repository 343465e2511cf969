/*
 * Cleans progress counters out of a text by deleting a fixed list of fragments, one after the
 * other.
 */
#include "vardex/app/ProgressText.h"

#include <array>

namespace vardex {

std::string replaceAll(std::string text, std::string_view fragment, std::string_view replacement) {
    // An empty fragment would be found again at every step and the loop would not end.
    if (fragment.empty()) return text;
    std::size_t position = 0;
    while ((position = text.find(fragment, position)) != std::string::npos) {
        text.replace(position, fragment.size(), replacement);
        // Goes on behind the replacement, so a replacement that contains the fragment is not
        // replaced again.
        position += replacement.size();
    }
    return text;
}

std::string stripProgress(std::string text) {
    static constexpr std::array<std::string_view, 12> kFragments{
        "\b\b\b\b\b", "  0 %", " 10 %", " 20 %", " 30 %", " 40 %", " 50 %", " 60 %", " 70 %", " 80 %", " 90 %", "100 %",
    };
    // The backspaces go first, then the percentages: "Done 10 %\b\b\b\b\b 20 %" becomes "Done 10 %
    // 20 %" and at last "Done". Only the listed steps are removed; " 42 %" stays.
    for (std::string_view fragment : kFragments) text = replaceAll(std::move(text), fragment, "");
    return text;
}

}  // namespace vardex
