// A child for the Windows process tests: runs its arguments as a little script of commands.
//   print-arguments | print TEXT | exit N | wait-for-end-request | sleep-forever
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/CommandLine.h"
#include "platform/Interruption.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& command = arguments[i];
        // Empty when the command is the last argument, so reading it never runs past the end.
        const std::string operand = i + 1 < arguments.size() ? arguments[i + 1] : "";
        if (command == "print-arguments") {
            for (std::size_t j = i + 1; j < arguments.size(); ++j) std::printf("[%s]", arguments[j].c_str());
            std::printf("\n");
            return 0;
        } else if (command == "print") {
            std::printf("%s\n", operand.c_str());
            // Steps over the operand so that it is not run as a command itself: "print exit exit
            // 3" prints "exit" and ends with 3.
            ++i;
        } else if (command == "exit") {
            return std::atoi(operand.c_str());
        } else if (command == "wait-for-end-request") {
            // The handlers must stand before "waiting" is printed, since a parent may send its
            // request as soon as it reads that word.
            platform::installInterruptionHandlers();
            std::printf("waiting\n");
            // Output to a pipe is buffered, so without the flush the word would stay here during
            // the wait.
            std::fflush(stdout);
            while (!platform::interrupted()) ::Sleep(10);
            std::printf("asked to end by %s\n", platform::signalName(*platform::interruptionSignal()));
            return 3;
        } else if (command == "sleep-forever") {
            ::Sleep(INFINITE);
        }
    }
    return 0;
}
