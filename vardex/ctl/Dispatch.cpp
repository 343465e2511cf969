/*
 * Turns a command line into one handler call: the first argument picks a row of the subcommand
 * table, and that row's handler gets the remaining arguments with both streams. Its return value
 * becomes the exit status unchanged. Usage that was asked for goes to the output stream with
 * status 0; usage after a mistake goes to the error stream with status 2.
 */
#include "Dispatch.h"

#include <algorithm>

#include "Subcommand.h"

namespace vardex::ctl {
namespace {

constexpr int kUsageError = 2;

void printUsage(std::ostream& stream) {
    stream << "Usage: vardexctl <command> [arguments]\n"
              "Service commands for the manikins connected to this computer.\n\n"
              "Commands:\n";
    // The widest name sets the column: next to dfu-write (9 characters), list gets 9 - 4 + 2 = 7
    // spaces.
    std::size_t width = 0;
    for (const Subcommand& command : subcommands()) {
        width = std::max(width, command.name.size());
    }
    for (const Subcommand& command : subcommands()) {
        stream << "  " << command.name << std::string(width - command.name.size() + 2, ' ') << command.summary << "\n";
    }
    stream << "\nOptions:\n  -h, --help  show this help\n\n"
              "Serial ports are looked for below $VARDEX_SYSFS (default /sys) and opened in\n"
              "$VARDEX_DEVDIR (default /dev).\n";
}

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

}  // namespace

int dispatch(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        printUsage(err);
        return kUsageError;
    }
    if (isHelp(arguments[0])) {
        printUsage(out);
        return 0;
    }
    for (const Subcommand& command : subcommands()) {
        if (command.name == arguments[0]) {
            return command.run(Invocation{arguments.subspan(1), out, err});
        }
    }
    err << "vardexctl: unknown command '" << arguments[0] << "'\n";
    printUsage(err);
    return kUsageError;
}

}  // namespace vardex::ctl
