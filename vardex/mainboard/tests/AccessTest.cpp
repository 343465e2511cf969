/*
 * Checks how a boot loader that is on the bus but may not be opened is told to the user. A
 * scripted bus with one locked device goes either to the device count or to an upgrade window, and
 * the view records what the window then says. Whether the run is silent decides the path: a silent
 * window writes a diagnostic line and later gives up, an interactive one shows a message and stays
 * open. The window reads its time from a local variable, so a test moves the clock by hand between
 * ticks.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "dfu/testing/scripted_bus.h"
#include "vardex/mainboard/AccessAdvice.h"
#include "vardex/mainboard/DFUDetect.h"
#include "vardex/mainboard/UpgradeWindow.h"

namespace vardex {
namespace {

using dfu::testing::DescriptorTable;
using dfu::testing::ScriptedBus;
using dfu::testing::ScriptedDevice;

// Only what this test looks at: the diagnostics and whether the window closed.
class DiagnosticsView final : public UpgradeView {
public:
    void setTitle(const std::string&) override {}
    void setStatusLine(const std::string&) override {}
    void setElapsedTime(const std::string&) override {}
    void setByteCounter(const std::string&) override {}
    void setImageList(const std::vector<std::string>&) override {}
    void setProgress(const TextProgressModel& progress) override {
        // Text that the bar holds but does not show is recorded as empty, so barText is what a
        // user could read at that moment.
        barText = progress.showText() ? progress.text() : "";
    }
    void setPhase(const std::string&) override {}
    void setSelectionControlsEnabled(bool) override {}
    void setCloseEnabled(bool) override {}
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool confirmLeave() override { return true; }
    void writeRunOutput(const std::string&) override {}
    void closeWindow() override {}
    void writeDiagnostic(const std::string& line) override { diagnostics.push_back(line); }

    std::vector<std::string> diagnostics;
    std::vector<std::string> messages;
    std::string barText;
};

// The refusal is set before the device is attached, so the bus has it locked from the start. The
// request handler stays empty because no connection is ever opened to send it anything.
std::shared_ptr<ScriptedBus> busWithALockedBootLoader() {
    auto bus = std::make_shared<ScriptedBus>();
    ScriptedDevice locked{DescriptorTable::bootLoader("LOCKED", {"@Internal Flash  /0x08000000/04*016Kg"}), {}, {}};
    locked.openFailure = dfu::OpenFailure::accessDenied;
    bus->attach("1-4", locked);
    return bus;
}

// Spelled out here instead of calling accessDeniedText, so that the first test compares two
// separate texts. The middle part depends on the build's install prefix: with /usr it is dropped,
// with /usr/local it names /usr/local/lib/udev/rules.d/.
std::string expectedAdvice() {
    const std::string installed = std::string(VARDEX_INSTALL_PREFIX) + "/lib/udev/rules.d/";
    return "the USB DFU device at port 1-4 is attached but cannot be opened: this user has no rights to it. Install "
           "the udev rules 70-vardex.rules in /usr/lib/udev/rules.d/" +
           (installed == "/usr/lib/udev/rules.d/" ? std::string()
                                                  : " (this installation has them in " + installed + ")") +
           ", reload them (udevadm control --reload) and plug the manikin in again, and make the user a member of the "
           "plugdev group (then log in again)";
}

TEST(DeviceRights, AnUnopenableDeviceIsNotCountedButNamedWithTheRightsItNeeds) {
    EXPECT_EQ(accessDeniedText("1-4"), expectedAdvice());
    auto bus = busWithALockedBootLoader();
    std::ostringstream diagnostics;
    EXPECT_EQ(DFUDetect().dfuModeCount(*bus, diagnostics), 0);
    // The count adds the program's name and a line end itself; the window hands the bare line to
    // its view.
    EXPECT_EQ(diagnostics.str(), "vardex: " + expectedAdvice() + "\n");
}

TEST(DeviceRights, TheUpgradeWindowNamesAnUnopenableDeviceOnce) {
    auto bus = busWithALockedBootLoader();
    DiagnosticsView view;
    int64_t now = 100;
    UpgradeWindow window(bus, view, [&now] { return now; });
    window.setSilentRun(true);
    window.initialise();
    // The device is refused during five ticks, yet one line is expected, so the window has to
    // remember what it has already told.
    for (int tick = 0; tick < 5; ++tick) window.timerTick();
    EXPECT_EQ(view.diagnostics, std::vector<std::string>{expectedAdvice()});
    EXPECT_TRUE(window.discovery().devices().empty());
    EXPECT_TRUE(view.messages.empty());
    // The window opened at 100, so 160 is exactly the default idle limit of 60 seconds.
    now += 60;
    window.timerTick();
    // Not blamed on the cable: the device was there all along.
    EXPECT_EQ(window.giveUpReason(), UpgradeWindow::GiveUpReason::accessDenied);
}

// At the desktop nobody reads standard error: the window itself says why it cannot go on.
TEST(DeviceRights, TheUpgradeWindowAtTheDesktopShowsWhyItCannotOpenTheDevice) {
    auto bus = busWithALockedBootLoader();
    DiagnosticsView view;
    int64_t now = 100;
    UpgradeWindow window(bus, view, [&now] { return now; });
    // Without setSilentRun the window counts as interactive, which is what turns the diagnostic
    // into a message box.
    window.initialise();
    for (int tick = 0; tick < 5; ++tick) window.timerTick();
    EXPECT_EQ(view.messages,
              std::vector<std::string>{"the manikin's boot loader is attached, but this user may not open "
                                       "it: " +
                                       expectedAdvice() + "."});
    EXPECT_EQ(view.barText, "Manikin : no rights to open its USB device");
    EXPECT_FALSE(window.isClosed());
}

}  // namespace
}  // namespace vardex
