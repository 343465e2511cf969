#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's arguments in UTF-8, the program's own name first. On Windows they are read
// from the wide-character command line (argv would hold them in the ANSI code page, where
// characters outside it are lost); elsewhere they are argv.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace platform
