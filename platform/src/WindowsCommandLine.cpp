#include "platform/WindowsCommandLine.h"

namespace platform {

namespace {

std::string quoted(std::string_view argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each stands for half of a pair.
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote, too.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace

std::string quoteWindowsArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    return quoted(argument);
}

std::string quoteCmdArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"&|<>^(),;=!") == std::string_view::npos) {
        return std::string(argument);
    }
    return quoted(argument);
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = quoteWindowsArgument(program);
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoteWindowsArgument(argument);
    }
    return line;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    // The program: up to the next quote when it starts with one, else up to a blank; no escapes.
    std::string program;
    if (at < line.size() && line[at] == '"') {
        const std::size_t end = line.find('"', at + 1);
        program =
            std::string(line.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
        at = end == std::string_view::npos ? line.size() : end + 1;
    }
    while (at < line.size() && !isBlank(line[at])) program.push_back(line[at++]);
    arguments.push_back(program);
    for (;;) {
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at >= line.size()) break;
        std::string argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !isBlank(line[at]))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == '"') {
                // 2n backslashes and a quote: n of them and the quote opens or closes; 2n+1: n
                // and a quote of the text. Inside quotes "" stands for one quote.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    argument.push_back('"');
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, '\\');
                if (at < line.size() && (quoted || !isBlank(line[at]))) argument.push_back(line[at++]);
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace platform
