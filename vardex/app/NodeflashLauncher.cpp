/*
 * Runs the nodeflash program on one port and holds its output in a private file until it is
 * collected. runNodeflash makes the file, lets the child write to it and closes it for writing;
 * takeOutput reads the lines and removes the file. output_ links the two, and a new run drops what
 * was not taken, so takeOutput belongs between two runs.
 */
#include "vardex/app/NodeflashLauncher.h"

#include <ostream>

#include "SecondsSetting.h"
#include "platform/Environment.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/RunChild.h"
#include "platform/WriteAll.h"

namespace vardex {
namespace {

// The result may be dropped because both callers print the same line to errors_ as well.
void writeLine(int fd, const std::string& text) { (void)platform::writeAll(fd, text + "\n"); }

}  // namespace

std::string canTempFilePath(const std::string& temporaryFolder) {
    return platform::joinPath(temporaryFolder, "nodeflash.tmp");
}

std::chrono::seconds nodeflashTimeLimit(std::ostream& errors) {
    return secondsSetting("VARDEX_NODEFLASH_TIMEOUT", std::chrono::minutes(10), errors);
}

// "\\.\COM12" gives "12", the COM number nodeflash expects. A device node ("/dev/ttyACM0",
// even "/dev/COM12", whose COM number would name /dev/ttyS11) is passed whole.
std::string nodeflashPortArgument(const std::string& portPath) {
    constexpr std::string_view kComPrefix = "\\\\.\\COM";
    if (!portPath.starts_with(kComPrefix)) return portPath;
    const std::string number = portPath.substr(kComPrefix.size());
    // A prefix followed by nothing, or by anything but digits, is no COM number, and the path is
    // passed whole.
    const bool digitsOnly = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    return digitsOnly ? number : portPath;
}

NodeflashCommand nodeflashCommand(const std::string& programFolder, const std::string& portPath, bool force,
                                  bool information) {
    NodeflashCommand command;
    command.workingDirectory = platform::joinPath(programFolder, "nodeflash");
    command.program = platform::joinPath(command.workingDirectory, platform::programFile("nodeflash"));
    command.arguments = {"-p", nodeflashPortArgument(portPath)};
    // Force wins when both flags are set: port "\\.\COM12" then gives the arguments -p 12 -f,
    // without -i.
    if (force) {
        command.arguments.emplace_back("-f");
    } else if (information) {
        command.arguments.emplace_back("-i");
    }
    return command;
}

NodeflashLauncher::NodeflashLauncher(Settings settings, Operator& person, std::ostream& errors)
    : settings_(std::move(settings)), operator_(person), errors_(errors) {}

bool NodeflashLauncher::runNodeflash(const std::string& portPath, bool force, bool information) {
    // Returns before the earlier output is touched, so takeOutput can still fetch it.
    if (portPath.empty()) return false;
    // The earlier file has the same path, so it goes before the new one is made. Should that fail,
    // takeOutput gives nullopt and not the lines of the run before.
    if (output_) {
        output_->remove();
        output_.reset();
    }
    auto created = platform::PrivateFile::create(settings_.outputPath);
    if (auto* problem = std::get_if<std::string>(&created)) {
        errors_ << "vardex: cannot create the CAN-module output file: " << *problem << "\n";
        return false;
    }
    output_.emplace(std::move(std::get<platform::PrivateFile>(created)));

    const NodeflashCommand command = nodeflashCommand(settings_.programFolder, portPath, force, information);
    platform::ChildRequest request;
    request.program = command.program;
    request.arguments = command.arguments;
    request.workingDirectory = command.workingDirectory;
    request.outputFd = output_->fd();
    const platform::ChildLimits limits{settings_.timeLimit, settings_.stopGrace, settings_.stopRequested};

    operator_.showCanModuleWait();
    // This call blocks until the child's outcome is known; the callback lets the operator's side
    // stay responsive meanwhile.
    const platform::ChildOutcome outcome = platform::runChild(request, limits, [this] { operator_.keepResponsive(); });
    operator_.hideCanModuleWait();

    // The switch only reports; success is decided by the return below. A child that exited by
    // itself gets no message here, whatever its exit code.
    switch (outcome.kind) {
        case platform::ChildOutcome::Kind::Exited:
            break;
        case platform::ChildOutcome::Kind::NotStarted:
            errors_ << "vardex: the CAN-module updater could not be started: " << outcome.error
                    << (platform::folderLengthProblem(command.workingDirectory).empty()
                            ? " (is the installation complete?)\n"
                            : "; install the program in a folder with a shorter path\n");
            break;
        case platform::ChildOutcome::Kind::Signalled:
            errors_ << "vardex: the CAN-module updater was ended by signal " << outcome.signal << "\n";
            break;
        case platform::ChildOutcome::Kind::TimedOut: {
            const std::string line =
                "vardex: the CAN-module updater did not end within " +
                std::to_string(std::chrono::ceil<std::chrono::seconds>(settings_.timeLimit).count()) +
                " s and was stopped";
            // Written before closeForWriting, so the reason stands after the child's own output in
            // the lines takeOutput returns.
            writeLine(output_->fd(), line);
            errors_ << line << "\n";
            break;
        }
        case platform::ChildOutcome::Kind::Stopped: {
            const std::string line = "vardex: the CAN-module updater was stopped because the run was interrupted";
            writeLine(output_->fd(), line);
            errors_ << line << "\n";
            break;
        }
    }
    // The file is kept after a failed run too, so its output can still go into the report.
    output_->closeForWriting();
    return outcome.succeeded();
}

// Gives nullopt when there is no output to take and when the file was replaced; only the second
// prints a message. The output can be taken once, as output_ is empty afterwards.
std::optional<std::vector<std::string>> NodeflashLauncher::takeOutput() {
    if (!output_) return std::nullopt;
    std::optional<std::vector<std::string>> lines = output_->readLines();
    if (!lines) errors_ << "vardex: " << output_->path() << " was replaced by another file; its content is ignored\n";
    output_->remove();
    output_.reset();
    return lines;
}

// Goes by the path and not by output_, so it also reaches a file that this object did not make.
void NodeflashLauncher::discardOldOutput() { platform::removeOwnFile(settings_.outputPath); }

}  // namespace vardex
