// A child for the Windows process tests: runs its arguments as a little script of commands.
//   print-arguments | print TEXT | exit N | wait-for-end-request | sleep-forever |
//   end-on-console-event EVENT (the console control event EVENT arrives, then two more;
//   the system ends the process once the first one's handler returns, as Windows does) |
//   ask-to-end IMAGE (sets the end-request event of every process of that file name, as a
//   parent of the suite asks its child; exit 1 when none runs)
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "EndRequest_win.h"
#include "WinText.h"

namespace {

int askToEnd(const std::string& image) {
    const platform::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    int asked = 0;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (::lstrcmpiW(entry.szExeFile, platform::win::wide(image).c_str()) != 0) continue;
        const platform::UniqueHandle event = platform::win::endRequestEvent(entry.th32ProcessID);
        if (event.valid() && ::SetEvent(event.get())) ++asked;
    }
    std::printf("asked %d\n", asked);
    return asked > 0 ? 0 : 1;
}

}  // namespace

#include "platform/CommandLine.h"
#include "platform/Interruption.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::commandLineArguments(argc, argv);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& command = arguments[i];
        const std::string operand = i + 1 < arguments.size() ? arguments[i + 1] : "";
        if (command == "print-arguments") {
            for (std::size_t j = i + 1; j < arguments.size(); ++j) std::printf("[%s]", arguments[j].c_str());
            std::printf("\n");
            return 0;
        } else if (command == "print") {
            std::printf("%s\n", operand.c_str());
            ++i;
        } else if (command == "exit") {
            return std::atoi(operand.c_str());
        } else if (command == "wait-for-end-request") {
            platform::installInterruptionHandlers();
            std::printf("waiting\n");
            std::fflush(stdout);
            while (!platform::interrupted()) ::Sleep(10);
            std::printf("asked to end by %s\n", platform::signalName(*platform::interruptionSignal()));
            return 3;
        } else if (command == "ask-to-end") {
            return askToEnd(operand);
        } else if (command == "end-on-console-event") {
            platform::installInterruptionHandlers();
            const auto event = static_cast<unsigned long>(std::atoi(operand.c_str()));
            std::thread([event] {
                platform::win::handleConsoleEvent(event);
                if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::TerminateProcess(::GetCurrentProcess(), 99);
            }).detach();
            while (!platform::interrupted()) ::Sleep(1);
            for (const unsigned long later : {CTRL_C_EVENT, CTRL_CLOSE_EVENT}) {
                std::thread([later] { platform::win::handleConsoleEvent(later); }).detach();
            }
            // The run ends in order: its report takes a while to write.
            for (int line = 0; line < 5; ++line) {
                std::printf("report line %d\n", line);
                std::fflush(stdout);
                ::Sleep(100);
            }
            std::printf("asked to end by %s\n", platform::signalName(*platform::interruptionSignal()));
            return 3;
        } else if (command == "sleep-forever") {
            ::Sleep(INFINITE);
        }
    }
    return 0;
}
