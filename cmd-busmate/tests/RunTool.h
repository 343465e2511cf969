// Runs a program as a caller does (own process, given working directory) and captures
// its standard output, standard error and exit status.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // exit code; -1 when it did not exit normally
};

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingDirectory);
