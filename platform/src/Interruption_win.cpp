// Ctrl-C, the console's close and a parent's end request ask the run to end; a second
// request ends the process at once.
#include <windows.h>

#include <atomic>

#include "EndRequest_win.h"
#include "platform/Interruption.h"

namespace platform {
namespace {

std::atomic<int> requestedBy{0};

void onRequest(int signal) {
    int expected = 0;
    if (!requestedBy.compare_exchange_strong(expected, signal)) {
        // Asked twice: the person means it.
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + signal));
    }
}

}  // namespace

void keepRunningWhenOutputCloses() {}

void installInterruptionHandlers() { win::watchEndRequests(onRequest); }

void onTerminationRequest(void (*handler)(int signal)) { win::watchEndRequests(handler); }

std::optional<int> interruptionSignal() {
    const int signal = requestedBy.load();
    if (signal == 0) return std::nullopt;
    return signal;
}

int interruptionDescriptor() { return -1; }

}  // namespace platform
