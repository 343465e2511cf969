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

#include "DFUDetect.h"
#include "QtOperator.h"
#include "app/FirmwareFileCheck.h"
#include "app/HeadlessOperator.h"
#include "app/LogFile.h"
#include "app/ManikinCollection.h"
#include "app/NodeflashLauncher.h"
#include "app/OutputFolderCheck.h"
#include "app/RunOptions.h"
#include "app/VardexApplication.h"
#include "dfu/dfu_device.h"
#include "platform/Environment.h"
#include "platform/RunLock.h"

namespace {

// Held for the whole run, so a second vardex waits instead of working on the same manikins.
std::optional<vardex::platform::RunLock> takeRunLock() {
    using vardex::platform::RunLock;
    const std::string path = vardex::platform::runLockPath(vardex::platform::deviceRootsFromEnvironment());
    auto lock = RunLock::take(path, [] {
        std::cerr << "vardex: another vardex run is working on the manikins of this computer; waiting until it "
                     "ends (Ctrl-C stops this run)\n"
                  << std::flush;
    });
    if (auto* problem = std::get_if<std::string>(&lock)) {
        std::cerr << "vardex: " << *problem << "; going on without keeping other vardex runs away\n";
        return std::nullopt;
    }
    return std::move(std::get<RunLock>(lock));
}

std::shared_ptr<dfu::UsbBus> openBus() { return std::shared_ptr<dfu::UsbBus>(dfu::openSystemBus()); }

bool hasDesktop() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Only runs that ask the operator need windows. The platform is chosen before the
// application object exists; a display that cannot be reached falls back to offscreen,
// which means nobody can see the windows: then the headless operator serves, as it does
// without a display at all.
std::unique_ptr<QApplication> desktopFor(const vardex::RunOptions& options, int& argc, char** argv) {
    if (options.silent || options.info || options.checkManikinsOccupied || !hasDesktop()) return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen");
    }
    auto application = std::make_unique<QApplication>(argc, argv);
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        std::cerr << "vardex: the display cannot be reached; going on without windows\n";
        return nullptr;
    }
    return application;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vardex;
    const std::vector<std::string> arguments(argv, argv + argc);
    const RunOptions options = parseSwitches(std::span(arguments).subspan(arguments.empty() ? 0 : 1));

    const std::optional<platform::RunLock> runLock = takeRunLock();
    const std::unique_ptr<QApplication> desktop = desktopFor(options, argc, argv);
    HeadlessOperator headless(std::cout, std::cerr, openBus);
    gui::QtOperator windows(openBus);
    Operator& person = desktop ? static_cast<Operator&>(windows) : headless;

    const platform::TemporaryFolder temporary = platform::temporaryFolder();
    NodeflashLauncher::Settings launch;
    launch.programFolder = platform::executableFolder();
    launch.outputPath = canTempFilePath(temporary.path);
    launch.timeLimit = nodeflashTimeLimit(std::cerr);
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
        [&] { return outputFolderProblem(temporary, launch.outputPath); },
    };
    return runVardex(arguments, services);
}
