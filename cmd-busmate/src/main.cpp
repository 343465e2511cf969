// cmd-busmate: one CAN configuration operation per run, its result document on stdout.
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "ArgumentMap.h"
#include "Cmd_busmate.h"
#include "CommandDispatch.h"
#include "PortSetting.h"
#include "platform/CommandLine.h"
#include "platform/Interruption.h"
#include "platform/StandardStreams.h"

namespace {

constexpr int invalidOptionStatus = 2;

}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C, a kill or a closed terminal must not leave the port or bus lock held for the next run.
    NV_CAN::releaseLocksOnTermination();
    // A reader that went away must not end a download halfway: the node would be left
    // without firmware. Writes to a closed output just fail.
    platform::keepRunningWhenOutputCloses();
    // The documents' bytes are fixed, their line ends "\n" on every system.
    platform::writeStandardStreamsAsBinary();

    // In UTF-8 on every system, as the file names the tool is given are.
    const std::vector<std::string> commandLine = platform::commandLineArguments(argc, argv);
    ArgumentMap arguments(
        std::vector<std::string>(commandLine.begin() + (commandLine.empty() ? 0 : 1), commandLine.end()));
    Cmd_busmate tool(std::cout);

    const auto port = portValue(arguments, "port.ini");
    if (!port) {
        std::cout << portHint << std::endl;
        return EXIT_SUCCESS;
    }
    const auto choice = choosePort(port->value);
    if (!choice) {
        std::cerr << portRefusal(*port) << std::endl;
        return invalidOptionStatus;
    }
    const auto command = prepareCommand(arguments, std::cerr);
    if (!command) return invalidOptionStatus;

    std::visit([&tool](const auto& chosen) { tool.openSerialport(chosen); }, *choice);
    std::cout << (*command)(tool, std::cerr) << std::endl;
    return EXIT_SUCCESS;
}
