// nodeflash: brings the CAN modules of one manikin up to date through cmd-busmate.
#include <csignal>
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
#include "platform/SignalRelay.h"

int main(int argc, char** argv) {
    using namespace nodeflash;
    platform::SignalRelay::install();
    // A caller that stops reading must not end a run halfway through a node's update.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    StandardConsole console;
    const auto folder = programFolder();
    if (!folder) {
        console.err("Error: " + folder.error().message + "\n");
        return kStopStatus;
    }
    ProcessToolRunner tool(layout::below(*folder, layout::kTool));
    const SemaphoreFolder semaphores(layout::below(*folder, layout::kSemaphoreFolder), layout::toolLocks());
    const FirmwareFolder firmware(layout::below(*folder, layout::kFirmwareFolder));
    Surroundings surroundings{tool, semaphores, firmware, buildInfo(), console};
    return runNodeflash(arguments, surroundings);
}
