// nodeflash: brings the CAN modules of one manikin up to date through cmd-busmate.
#include <string_view>
#include <vector>

#include "BuildInfo.h"
#include "Console.h"
#include "FirmwareFolder.h"
#include "Layout.h"
#include "Nodeflash.h"
#include "ProcessToolRunner.h"
#include "SemaphoreFolder.h"

int main(int argc, char** argv) {
    using namespace nodeflash;
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    ProcessToolRunner tool(layout::kTool);
    const SemaphoreFolder semaphores(layout::kSemaphoreFolder, {layout::kSerialSemaphore, layout::kBusSemaphore});
    const FirmwareFolder firmware(layout::kFirmwareFolder);
    StandardConsole console;
    Surroundings surroundings{tool, semaphores, firmware, buildInfo(), console};
    return runNodeflash(arguments, surroundings);
}
