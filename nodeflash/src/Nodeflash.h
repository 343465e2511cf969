// The main flow of nodeflash: options, survey, updates and the exit status.
#pragma once

#include <string_view>
#include <vector>

#include "BuildInfo.h"
#include "Console.h"
#include "FirmwareFolder.h"
#include "SemaphoreFolder.h"
#include "ToolRunner.h"

namespace nodeflash {

// Everything outside the flow that it works with.
struct Surroundings {
    ToolRunner& tool;
    const SemaphoreFolder& semaphores;
    const FirmwareFolder& firmware;
    BuildInfo build;
    Console& console;
};

// The exit status of a stop on an error, of a malformed command line.
inline constexpr int kStopStatus = 2;

// Runs nodeflash with the arguments after the program name; returns the exit status.
int runNodeflash(const std::vector<std::string_view>& arguments, Surroundings& surroundings);

// The failure count as an exit status; counts beyond the largest status stay at it
// rather than wrapping round to look like success.
int exitStatusForFailures(long failures);

}  // namespace nodeflash
