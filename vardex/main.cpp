// vardex: updates the firmware of the manikins connected to this computer and reports
// the run in a log file and its exit code.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dfu/dfu_device.h"
#include "platform/Environment.h"
#include "platform/Interruption.h"
#include "platform/RunLock.h"
#include "vardex/app/FirmwareFileCheck.h"
#include "vardex/app/HeadlessOperator.h"
#include "vardex/app/LogFile.h"
#include "vardex/app/ManikinCollection.h"
#include "vardex/app/NodeflashLauncher.h"
#include "vardex/app/OutputFolderCheck.h"
#include "vardex/app/RunAdmission.h"
#include "vardex/app/RunOptions.h"
#include "vardex/app/VardexApplication.h"
#include "vardex/gui/InterruptedRunCloser.h"
#include "vardex/gui/PlatformChoice.h"
#include "vardex/gui/QtOperator.h"
#include "vardex/mainboard/DFUDetect.h"

namespace {

// Held for the whole run, so a second vardex waits instead of working on the same manikins.
vardex::TakeRunLock runLockTaker() {
    const std::string path = platform::runLockPath(platform::deviceRootsFromEnvironment());
    return [path](const platform::RunLock::KeepWaiting& keepWaiting) {
        return platform::RunLock::take(path, keepWaiting);
    };
}

std::shared_ptr<dfu::UsbBus> openBus() { return std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()); }

bool hasDesktop() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Every mode shows the windows its table gives when a desktop is there (the CAN-module wait
// window and the upgrade window even in a silent run). The platform is chosen before the
// application object exists and only among those whose display answers, so Qt never
// aborts; when none answers, the headless operator serves, as it does without a display.
std::unique_ptr<QApplication> desktopFor(int& argc, char** argv) {
    if (!hasDesktop()) return nullptr;
    const std::string platforms = vardex::gui::usablePlatforms(qEnvironmentVariable("QT_QPA_PLATFORM").toStdString(),
                                                               !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
                                                               vardex::gui::systemDisplayProbes());
    if (!platforms.empty()) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platforms));
        auto application = std::make_unique<QApplication>(argc, argv);
        if (QGuiApplication::platformName() != QStringLiteral("offscreen")) return application;
    }
    std::cerr << "vardex: the display cannot be reached; going on without windows\n";
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vardex;
    const std::vector<std::string> arguments(argv, argv + argc);

    // Before anything is locked or started: a signal from now on ends the run in order.
    platform::installInterruptionHandlers();
    const std::unique_ptr<QApplication> desktop = desktopFor(argc, argv);
    HeadlessOperator headless(std::cout, std::cerr, openBus);
    headless.setStopRequested(platform::interrupted);
    gui::QtOperator windows(openBus);
    std::optional<gui::InterruptedRunCloser> closer;
    if (desktop) closer.emplace(platform::interruptionDescriptor());
    Operator& person = desktop ? static_cast<Operator&>(windows) : headless;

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
        [&temporary] { return logFilePath(temporary.path, platform::computerName(), platform::localTimeNow()); },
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
    };
    return runVardex(arguments, services);
}
