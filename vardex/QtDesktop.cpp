// The desktop on Linux: Qt Widgets on X11 or Wayland.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "Desktop.h"
#include "platform/Interruption.h"
#include "vardex/gui/InterruptedRunCloser.h"
#include "vardex/gui/PlatformChoice.h"
#include "vardex/gui/QtOperator.h"

namespace vardex {
namespace {

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

class QtDesktop final : public Desktop {
public:
    QtDesktop(std::unique_ptr<QApplication> application, BusOpener openBus)
        : application_(std::move(application)),
          windows_(std::move(openBus)),
          closer_(platform::interruptionDescriptor()) {}
    Operator& person() override { return windows_; }

private:
    std::unique_ptr<QApplication> application_;
    gui::QtOperator windows_;
    gui::InterruptedRunCloser closer_;
};

}  // namespace

// Every mode shows the windows its table gives when a desktop is there (the CAN-module wait
// window and the upgrade window even in a silent run). The platform is chosen before the
// application object exists and only among those whose display answers, so Qt never
// aborts; when none answers, the headless operator serves, as it does without a display.
std::unique_ptr<Desktop> openDesktop(int& argc, char** argv, Desktop::BusOpener openBus) {
    if (!hasDisplay()) return nullptr;
    const std::string platforms =
        gui::usablePlatforms(qEnvironmentVariable("QT_QPA_PLATFORM").toStdString(),
                             !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), gui::systemDisplayProbes());
    if (!platforms.empty()) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platforms));
        auto application = std::make_unique<QApplication>(argc, argv);
        if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
            return std::make_unique<QtDesktop>(std::move(application), std::move(openBus));
        }
    }
    std::cerr << "vardex: the display cannot be reached; going on without windows\n";
    return nullptr;
}

}  // namespace vardex
