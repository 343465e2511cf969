/*
 * Writes one DfuSe file into a DFU device from the command line. The stages run in a fixed order:
 * arguments, file check, run lock, USB bus, and only then the unattended upgrade, which shows its
 * progress through a console view. Each helper prints its own reason and returns an empty optional
 * when the command has to end, so runDfuWrite only picks the exit code: 2 for bad arguments, 1 for
 * a later failure, 0 for help or for an image written and a device returned.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <variant>

#include "ConsoleUpgradeView.h"
#include "DfuWriteExplanation.h"
#include "Subcommand.h"
#include "dfu/dfuse_file.h"
#include "platform/RunLock.h"
#include "vardex/app/RunAdmission.h"
#include "vardex/mainboard/UnattendedUpgrade.h"

namespace vardex::ctl {
namespace {

constexpr const char* program = "vardexctl dfu-write";
// Upper bound for --wait, in seconds. The usage text spells out 3600 itself, so change both
// together.
constexpr int64_t longestWait = 3600;

// Empty strings mean "not given": an empty file is a usage error, while an empty path and port
// leave the choice of device open.
struct WriteRequest {
    std::string file;
    std::string path;
    std::string port;
    int64_t waitSeconds = SilentRunLimits::idleLimitSeconds;
    bool verify = false;
};

// The caller picks the stream: requested help goes to standard output, help after a mistake to
// standard error.
void printUsage(std::ostream& stream) {
    stream << "Usage: vardexctl dfu-write FILE [--path INTERFACE_PATH] [--port USB_PORT] [--wait SECONDS] [--verify]\n"
              "Erases and writes the DfuSe FILE into the DFU device present (the first, the one\n"
              "named by --path, or the one on the USB port --port: its port path, e.g. 1-4, or on\n"
              "Windows its location, e.g. Port_#0004.Hub_#0001) and returns it to its\n"
              "application, as an unattended run does. The file is checked whole before anything is erased: it must "
              "hold data,\n"
              "and the vendor and product ids of its DFU suffix must be the device's (or\n"
              "0xFFFF). Waits up to SECONDS (default 60, at most 3600) for a device and between\n"
              "attempts. With --verify, reads the written image back and compares it before the\n"
              "device returns (a difference is an error and is retried). Prints the phases and\n"
              "the progress; exits 0 when the image was written and the device returned, else 1\n"
              "with the reason on standard error (2 for bad arguments). Uses the virtual USB bus in $VARDEX_USB_BUS "
              "when that is set.\n";
}

std::optional<int64_t> parseSeconds(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "60s" stops before its end, "" and " 60" do not parse,
    // and a number too large for int64_t sets the error. "0" and "-5" parse but fall below 1.
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > longestWait)
        return std::nullopt;
    return value;
}

// Nullopt after a usage error has been printed.
std::optional<WriteRequest> parseArguments(const Invocation& invocation, bool& helpShown) {
    WriteRequest request;
    const auto& arguments = invocation.arguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            printUsage(invocation.out);
            // Help and a usage error both return nullopt; this flag is what lets runDfuWrite exit
            // with 0 instead of 2.
            helpShown = true;
            return std::nullopt;
        }
        if (argument == "--verify") {
            request.verify = true;
        } else if (argument == "--path" && i + 1 < arguments.size()) {
            // Stepping i takes the next argument as the value whatever it looks like, even
            // "--verify". When an option is repeated, the last value wins.
            request.path = arguments[++i];
        } else if (argument == "--port" && i + 1 < arguments.size()) {
            request.port = arguments[++i];
        } else if (argument == "--wait" && i + 1 < arguments.size()) {
            const std::optional<int64_t> seconds = parseSeconds(arguments[++i]);
            if (!seconds) {
                invocation.err << program << ": --wait takes a whole number of seconds from 1 to " << longestWait
                               << ", not '" << arguments[i] << "'\n";
                return std::nullopt;
            }
            request.waitSeconds = *seconds;
        } else if (argument == "--path" || argument == "--port" || argument == "--wait") {
            // Reached only when the option is the last argument, since the branches above need
            // another one after it.
            invocation.err << program << ": " << argument << " needs a value\n";
            printUsage(invocation.err);
            return std::nullopt;
        } else if (request.file.empty() && !argument.starts_with("-")) {
            // Only the first argument without a leading "-" becomes the file; a second one is
            // reported as unexpected. A file whose name starts with "-" can be given as "./-name".
            request.file = argument;
        } else {
            invocation.err << program << ": unexpected argument '" << argument << "'\n";
            printUsage(invocation.err);
            return std::nullopt;
        }
    }
    if (request.file.empty()) {
        printUsage(invocation.err);
        return std::nullopt;
    }
    return request;
}

// The whole file is read and checked before any device is touched.
std::optional<dfu::DfuseFile> checkedFile(const WriteRequest& request, std::ostream& err) {
    dfu::Result<dfu::DfuseFile> file = dfu::readDfuseFile(request.file);
    if (!file.ok()) {
        err << program << ": cannot use " << request.file << ": " << describeCode(file.code())
            << "; nothing was written\n";
        return std::nullopt;
    }
    // A file can be read without error and still have nothing to write. One image with data is
    // enough; an empty list of images gives false and is refused too.
    const bool holdsData =
        std::any_of(file->images.begin(), file->images.end(), [](const dfu::Image& image) { return image.size() > 0; });
    if (!holdsData) {
        err << program << ": cannot use " << request.file << ": none of its images holds any data ("
            << codeNumber(dfu::ResultCode::fileNoData) << "); nothing was written\n";
        return std::nullopt;
    }
    return std::move(*file);
}

// The lock every vardex run holds from start to end: this command waits for a run that
// holds it, as long as a vardex run would wait for another.
std::optional<platform::RunLock> takeRunLock(std::ostream& err) {
    const std::string path = platform::runLockPath(platform::deviceRootsFromEnvironment());
    const std::chrono::seconds limit = runLockTimeLimit(err);
    bool announced = false;
    // The callback gets the time waited so far and returns whether to go on waiting. It may be
    // called many times, so `announced` keeps the notice to one.
    auto lock = platform::RunLock::take(path, [&](std::chrono::milliseconds waited) {
        if (!announced) {
            announced = true;
            err << program << ": a vardex run is working on the manikins of this computer; waiting until it ends, at "
                << "most " << limit.count() << " s (Ctrl-C stops this command; nothing has been written)\n"
                << std::flush;
        }
        return waited < limit;
    });
    if (auto* problem = std::get_if<std::string>(&lock)) {
        err << program << ": " << *problem << "; without the lock a vardex run could write the same manikin, so "
            << "nothing was written\n";
        return std::nullopt;
    }
    if (std::holds_alternative<platform::RunLockHeld>(lock)) {
        err << program << ": a vardex run still works on the manikins after " << limit.count()
            << " s; nothing was written. Run the command again when it has ended (VARDEX_RUN_LOCK_TIMEOUT sets how "
               "long to wait, in seconds)\n";
        return std::nullopt;
    }
    // The two returns above must cover every other alternative, because std::get throws when the
    // variant holds something else.
    return std::move(std::get<platform::RunLock>(lock));
}

// Needs a started run. It stays silent when a device is already selected or the window has closed,
// as there is nothing to wait for then. When both a port and a path were given, the message names
// the port.
void sayWhatItWaitsFor(const UpgradeWindow& window, const WriteRequest& request, std::ostream& err) {
    if (window.discovery().currentIndex() >= 0 || window.isClosed()) return;
    err << program << ": waiting up to " << request.waitSeconds << " s for ";
    if (!request.port.empty()) {
        err << "the DFU device on USB port " << request.port << "\n";
    } else if (request.path.empty()) {
        err << "a DFU device\n";
    } else {
        err << "the DFU device '" << request.path << "'\n";
    }
    err << std::flush;
}

}  // namespace

int runDfuWrite(const Invocation& invocation) {
    bool helpShown = false;
    const std::optional<WriteRequest> request = parseArguments(invocation, helpShown);
    if (!request) return helpShown ? 0 : 2;
    // Checked before the lock is taken, so an unusable file is reported at once instead of after
    // waiting for another run.
    const std::optional<dfu::DfuseFile> file = checkedFile(*request, invocation.err);
    if (!file) return 1;
    // A vardex run writing a manikin must not be written into as well.
    const std::optional<platform::RunLock> runLock = takeRunLock(invocation.err);
    // The lock lives until this function returns. Being declared before the bus, the view and the
    // upgrade, it is released after they are destroyed.
    if (!runLock) return 1;
    std::shared_ptr<dfu::UsbBus> bus = dfu::openSystemBus();
    if (!bus) {
        invocation.err << program
                       << ": USB cannot be used (libusb did not start); check that libusb-1.0 is installed "
                          "and that /dev/bus/usb is readable\n";
        return 1;
    }
    ConsoleUpgradeView view(invocation.out, invocation.err, program);
    // The upgrade is given the file's path; the copy parsed above serves the check and the
    // explanation of a failure. The --wait value becomes the idle limit.
    UnattendedUpgrade run(bus, view,
                          UnattendedRequest{.firmwarePath = request->file,
                                            .verify = request->verify,
                                            .interfacePath = request->path,
                                            .usbPort = request->port,
                                            .idleLimitSeconds = request->waitSeconds});
    run.start();
    const UpgradeWindow& window = run.window();
    // Has to stand between start and runToEnd: before start there is no discovery result to judge
    // by, and runToEnd returns only when the run is over.
    sayWhatItWaitsFor(window, *request, invocation.err);
    // This one outcome counts as success. Every other ends with 1 and a reason worked out from the
    // window's final state and the parsed file.
    if (run.runToEnd() == UnattendedOutcome::WrittenAndReturned) return 0;
    invocation.err << program << ": " << explainUnfinishedWrite({window, request->file, *file}) << "\n" << std::flush;
    return 1;
}

}  // namespace vardex::ctl
