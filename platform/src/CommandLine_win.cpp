#include <windows.h>

#include "WinText.h"
#include "platform/CommandLine.h"
#include "platform/WindowsCommandLine.h"

namespace platform {

// The system's own command line, in UTF-8; argc and argv are the runtime's narrow copy.
std::vector<std::string> commandLineArguments(int, char**) {
    return splitWindowsCommandLine(win::narrow(::GetCommandLineW()));
}

}  // namespace platform
