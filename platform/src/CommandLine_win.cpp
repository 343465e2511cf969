/*
 * Splits the wide command line of the process, because argv in the ANSI code page can lose
 * characters.
 */
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "WinText.h"
#include "platform/CommandLine.h"

namespace platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    // One block holds the array and its strings, so a single LocalFree releases them after the
    // copy.
    wchar_t** wideArguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wideArguments == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(win::narrow(wideArguments[i]));
    ::LocalFree(wideArguments);
    return arguments;
}

}  // namespace platform
