/*
 * Collects the leading lines that start with "Error" from the tool's output, skipping blank ones
 * and stopping at the first other line.
 */
#include "ToolMessages.h"

namespace nodeflash {

std::vector<std::string> portErrors(std::string_view output) {
    std::vector<std::string> errors;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // A last line without a newline must leave nothing over: npos + 1 wraps to 0, so the loop
        // would read the same line forever.
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) {
            continue;
        }
        line.remove_prefix(start);
        if (!line.starts_with("Error")) {
            break;  // the document, or a warning object ahead of it
        }
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        errors.emplace_back(line);
    }
    return errors;
}

}  // namespace nodeflash
