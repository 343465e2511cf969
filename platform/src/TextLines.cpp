/*
 * Cuts a text into lines in one forward pass, copying each line without its line end.
 */
#include "TextLines.h"

namespace platform {

std::vector<std::string> splitLines(const std::string& text, bool textMode) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        // `end > begin` keeps the look-back inside this line: for an empty line, end - 1 lies
        // before it.
        const bool carriageReturn = textMode && end > begin && text[end - 1] == '\r';
        lines.push_back(text.substr(begin, end - begin - (carriageReturn ? 1 : 0)));
        begin = end + 1;
    }
    return lines;
}

}  // namespace platform
