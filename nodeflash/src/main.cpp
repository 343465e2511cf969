// nodeflash: brings the CAN modules of one manikin up to date through cmd-busmate.
#include <string>
#include <string_view>
#include <vector>

#include "BuildInfo.h"
#include "Console.h"
#include "FirmwareFolder.h"
#include "Layout.h"
#include "Nodeflash.h"
#include "ProcessToolRunner.h"
#include "ProgramFolder.h"
#include "SemaphoreFolder.h"
#include "platform/CommandLine.h"
#include "platform/Interruption.h"
#include "platform/SignalRelay.h"
#include "platform/StandardStreams.h"

int main(int argc, char** argv) {
    using namespace nodeflash;
    platform::SignalRelay::install();
    // A caller that stops reading must not end a run halfway through a node's update.
    platform::keepRunningWhenOutputCloses();
    // Its lines go into the updater's report as they are: "\n" on every system.
    platform::writeStandardStreamsAsBinary();
    const std::vector<std::string> commandLine = platform::commandLineArguments(argc, argv);
    const std::vector<std::string_view> arguments(commandLine.begin() + (commandLine.empty() ? 0 : 1),
                                                  commandLine.end());
    StandardConsole console;
    const auto folder = programFolder();
    if (!folder) {
        console.err("Error: " + folder.error().message + "\n");
        return kStopStatus;
    }
    ProcessToolRunner tool(layout::below(*folder, layout::kTool));
    const SemaphoreFolder semaphores(platform::pathOf(layout::below(*folder, layout::kSemaphoreFolder)),
                                     layout::toolLocks());
    const FirmwareFolder firmware(layout::below(*folder, layout::kFirmwareFolder));
    Surroundings surroundings{tool, semaphores, firmware, buildInfo(), console};
    return runNodeflash(arguments, surroundings);
}
