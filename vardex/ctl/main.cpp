/*
 * Prepares the process, then hands the arguments to `dispatch`, whose result becomes the exit
 * status.
 */
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch.h"
#include "platform/CommandLine.h"
#include "platform/Interruption.h"
#include "platform/LibrarySearch.h"

int main(int argc, char** argv) {
    platform::loadLibrariesFromSystem32Only();
    // A closed standard output never stops a write in the middle.
    platform::keepRunningWhenOutputCloses();
    const std::vector<std::string> commandLine = platform::commandLineArguments(argc, argv);
    // The views point into `commandLine`, so it must outlive the call. An empty command line gives
    // no arguments.
    std::vector<std::string_view> arguments(commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end());
    return vardex::ctl::dispatch(arguments, std::cout, std::cerr);
}
