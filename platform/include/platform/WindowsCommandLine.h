// A Windows program receives one command-line string, which its runtime splits into
// arguments; these quote each argument so that it comes back exactly as given (the rules
// of CommandLineToArgvW and the C runtime), never through a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string quoteWindowsArgument(std::string_view argument);
// An argument of a command a person types into cmd.exe: quoted as above, and also whenever
// it holds a character cmd.exe itself would act on (& | < > ^ ( ) , ; = !), which it takes
// literally between quotes. A '%' of the form %NAME% is still expanded by cmd.exe.
std::string quoteCmdArgument(std::string_view argument);
// The program first, then every argument, separated by one space.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

// The command line split back into the program and its arguments by those same rules, as
// CommandLineToArgvW does; done here so that the console programs need not load shell32,
// which brings user32 along and with it the loss of the console's log-off and shutdown events.
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine);

}  // namespace platform
