#include <chrono>
#include <thread>

#include "UpgradeWindow.h"
#include "ctl/Subcommand.h"

namespace vardex::ctl {
namespace {

constexpr auto timerPeriod = std::chrono::milliseconds(300);

// The upgrade window without a display: what it would show goes to standard output as
// it changes; what a silent run reports goes to standard error.
class ConsoleView final : public UpgradeView {
public:
    ConsoleView(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    void setTitle(const std::string& text) override { line(text); }
    void setStatusLine(const std::string&) override {}
    void setElapsedTime(const std::string&) override {}
    void setByteCounter(const std::string&) override {}
    void setImageList(const std::vector<std::string>&) override {}
    void setProgress(const TextProgressModel& progress) override {
        if (progress.position() != position_) {
            position_ = progress.position();
            line("progress " + std::to_string(position_));
        }
        if (progress.showText() && !progress.text().empty() && progress.text() != barText_) {
            barText_ = progress.text();
            line(barText_);
        }
    }
    void setPhase(const std::string& text) override {
        if (text != phase_) {
            phase_ = text;
            line(text);
        }
    }
    void setSelectionControlsEnabled(bool) override {}
    void setCloseEnabled(bool) override {}
    void showMessage(const std::string& text) override { err_ << text << std::flush; }
    bool confirmLeave() override { return true; }
    void writeRunOutput(const std::string& text) override { err_ << text << std::flush; }
    void closeWindow() override {}

private:
    void line(const std::string& text) { out_ << text << (text.ends_with('\n') ? "" : "\n") << std::flush; }

    std::ostream& out_;
    std::ostream& err_;
    int position_ = -1;
    std::string phase_;
    std::string barText_;
};

void printUsage(std::ostream& stream) {
    stream << "Usage: vardexctl dfu-write FILE [--path INTERFACE_PATH]\n"
              "Erases and writes the DfuSe FILE into the DFU device present (the first, or the\n"
              "one named by --path) and returns it to its application, as an unattended run\n"
              "does. Prints the phases and the progress; exits 0 when the image was written\n"
              "and the device returned, else non-zero with the error report on standard error.\n"
              "Uses the virtual USB bus in $VARDEX_USB_BUS when that is set.\n";
}

}  // namespace

int runDfuWrite(const Invocation& invocation) {
    std::string file;
    std::string path;
    const auto& arguments = invocation.arguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--help" || arguments[i] == "-h") {
            printUsage(invocation.out);
            return 0;
        }
        if (arguments[i] == "--path" && i + 1 < arguments.size()) {
            path = arguments[++i];
        } else if (file.empty() && !arguments[i].starts_with("-")) {
            file = arguments[i];
        } else {
            invocation.err << "vardexctl dfu-write: unexpected argument '" << arguments[i] << "'\n";
            printUsage(invocation.err);
            return 2;
        }
    }
    if (file.empty()) {
        printUsage(invocation.err);
        return 2;
    }
    std::shared_ptr<dfu::UsbBus> bus = dfu::openSystemBus();
    if (!bus) {
        invocation.err << "vardexctl dfu-write: USB is not available\n";
        return 1;
    }
    ConsoleView view(invocation.out, invocation.err);
    UpgradeWindow window(bus, view);
    window.setFirmwarePath(file);
    window.setSilentRun(true);
    window.setCloseWhenDone(true);
    window.discovery().requirePath(path);
    window.initialise();
    while (!window.isClosed()) {
        std::this_thread::sleep_for(timerPeriod);
        window.timerTick();
    }
    if (window.upgradeSucceeded() && window.returnedToApplication()) return 0;
    if (window.gaveUp()) invocation.err << "vardexctl dfu-write: the upgrade did not complete\n";
    return 1;
}

}  // namespace vardex::ctl
