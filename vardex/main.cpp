// vardex: updates the firmware of the manikins connected to this computer and reports
// the run in a log file and its exit code.
#ifdef _WIN32
#include <windows.h>
#endif

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Desktop.h"
#include "dfu/dfu_device.h"
#include "platform/CommandLine.h"
#include "platform/Environment.h"
#include "platform/Interruption.h"
#include "platform/LibrarySearch.h"
#include "platform/RunLock.h"
#include "platform/Terminal.h"
#include "vardex/app/EndingDeadline.h"
#include "vardex/app/FirmwareFileCheck.h"
#include "vardex/app/HeadlessOperator.h"
#include "vardex/app/LogFile.h"
#include "vardex/app/LogFileName.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/NodeflashLauncher.h"
#include "vardex/app/OutputFolderCheck.h"
#include "vardex/app/RunAdmission.h"
#include "vardex/app/RunOptions.h"
#include "vardex/app/VardexApplication.h"
#include "vardex/app/WindowlessUpgrade.h"
#include "vardex/mainboard/DFUDetect.h"

namespace {

// Held for the whole run, so a second vardex waits instead of working on the same manikins.
vardex::TakeRunLock runLockTaker() {
    const std::string path = platform::runLockPath(platform::deviceRootsFromEnvironment());
    return [path](const platform::RunLock::KeepWaiting& keepWaiting) {
        return platform::RunLock::take(path, keepWaiting);
    };
}

// Ending in order takes a few seconds at most (nodeflash is given 5 s to stop).
constexpr std::chrono::seconds kEndingBound{30};

std::shared_ptr<dfu::UsbBus> openBus() { return std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()); }

// The whole run, for either entry point.
int runProgram(int argc, char** argv) {
    // First of all: no library planted beside the program is ever loaded.
    platform::loadLibrariesFromSystem32Only();
    using namespace vardex;
    const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);

    // Before anything is locked or started: a signal from now on ends the run in order.
    platform::installInterruptionHandlers();
    const EndingDeadline ending(platform::interrupted, kEndingBound, [] { endOverrunRun(kEndingBound); });
    const std::unique_ptr<Desktop> desktop = openDesktop(argc, argv, openBus);
    HeadlessOperator headless(std::cout, std::cerr, openBus);
    headless.setStopRequested(platform::interrupted);
    Operator& person = desktop ? desktop->person() : headless;

    const platform::TemporaryFolder temporary = platform::temporaryFolder();
    NodeflashLauncher::Settings launch;
    launch.programFolder = platform::executableFolder();
    launch.outputPath = canTempFilePath(temporary.path);
    launch.timeLimit = nodeflashTimeLimit(std::cerr);
    launch.stopRequested = platform::interrupted;
    NodeflashLauncher launcher(launch, person, std::cerr);
    SerialPortManikins manikins;
    const DFUDetect detector;

    ApplicationServices services{
        manikins,
        [&detector] { return detector.dfuModeCount(); },
        launcher,
        person,
        [&temporary] {
            const LogFileName name = logFileName(temporary.path, platform::computerName(), platform::localTimeNow());
            if (!name.note.empty()) std::cerr << name.note << "\n" << std::flush;
            return name.path;
        },
        std::cerr,
        firmwareFileProblem,
        [&person, limit = runLockTimeLimit(std::cerr)](const RunOptions& switches) {
            return admitRun(switches, runLockTaker(), person, limit, std::cerr);
        },
        []() -> std::optional<std::string> {
            const std::optional<int> signal = platform::interruptionSignal();
            if (!signal) return std::nullopt;
            return platform::signalName(*signal);
        },
        [&] { return outputFolderProblem(temporary, launch.outputPath); },
        [&manikins](const std::string& port) { return manikins.firmwareVersionOn(port); },
    };
    // A parallel pass upgrades its main boards without windows, each with a bus of its own.
    services.parallel.upgradeAlongside = upgradesWithoutWindow(openBus, platform::interrupted);
    services.parallel.out = &std::cout;
    services.parallel.terminal = platform::inPlaceTerminal(platform::StandardStream::output);
    return runVardex(arguments, services);
}

}  // namespace

#ifdef _WIN32
// A dialog program: started from the Start menu or by a setup package it gets no console
// window, whose close would end it halfway through. It keeps the standard handles a caller
// gives it (its notes then reach that caller's standard error); without them its notes go
// nowhere and the report and the exit code still tell the run. The command line is the
// system's (GetCommandLineW), so no arguments are passed in.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return runProgram(0, nullptr); }
#else
int main(int argc, char** argv) { return runProgram(argc, argv); }
#endif
