// cmd-busmate: one CAN configuration operation per run, its result document on stdout.
#include <cstdlib>
#include <iostream>
#include <variant>

#include "ArgumentMap.h"
#include "Cmd_busmate.h"
#include "CommandDispatch.h"
#include "PortSetting.h"

namespace {

constexpr int invalidOptionStatus = 2;

}  // namespace

int main(int argc, char** argv)
{
    // Ctrl-C must not leave the port or bus lock held for the next run.
    NV_CAN::releaseLocksOnTermination();

    ArgumentMap arguments(argc, argv);
    Cmd_busmate tool(std::cout);

    const auto port = portValue(arguments, "port.ini");
    if (!port) {
        std::cout << portHint << std::endl;
        return EXIT_SUCCESS;
    }
    std::visit([&tool](const auto& choice) { tool.openSerialport(choice); }, choosePort(*port));

    const auto document = dispatchCommand(arguments, tool, std::cerr);
    if (!document)
        return invalidOptionStatus;
    std::cout << *document << std::endl;
    return EXIT_SUCCESS;
}
