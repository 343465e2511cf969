#pragma once
// Cleaning the CAN-module updater's in-place progress display out of its output lines.
#include <string>
#include <string_view>

namespace vardex {

// Replaces every occurrence, searching on behind each inserted replacement so that a
// replacement is never searched again. An empty fragment changes nothing.
std::string replaceAll(std::string text, std::string_view fragment, std::string_view replacement);

// Removes five-backspace runs and the percentages "  0 %" to "100 %" in steps of ten.
std::string stripProgress(std::string text);

}  // namespace vardex
