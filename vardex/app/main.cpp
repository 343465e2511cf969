// vardex: updates the firmware of the manikins connected to this computer and reports
// the run in a log file and its exit code.
#include <iostream>
#include <string>
#include <vector>

#include "DFUDetect.h"
#include "app/HeadlessOperator.h"
#include "app/LogFile.h"
#include "app/ManikinCollection.h"
#include "app/NodeflashLauncher.h"
#include "app/VardexApplication.h"
#include "dfu/dfu_device.h"
#include "platform/Environment.h"

int main(int argc, char** argv) {
    using namespace vardex;
    const std::vector<std::string> arguments(argv, argv + argc);

    HeadlessOperator person(std::cout, std::cerr, [] { return std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()); });
    NodeflashLauncher::Settings launch;
    launch.programFolder = platform::executableFolder();
    launch.outputPath = canTempFilePath();
    launch.timeLimit = nodeflashTimeLimit(std::cerr);
    NodeflashLauncher launcher(launch, person, std::cerr);
    SerialPortManikins manikins;
    const DFUDetect detector;

    ApplicationServices services{
        manikins,
        [&detector] { return detector.dfuModeCount(); },
        launcher,
        person,
        [] { return logFilePath(platform::temporaryFolder(), platform::computerName(), platform::localTimeNow()); },
        std::cerr,
    };
    return runVardex(arguments, services);
}
