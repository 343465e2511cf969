// Ctrl-C, the console's close, a shutdown and a parent's end request ask the run to end.
// The first request decides how the run ends; a second or third one while it ends changes
// nothing of that (its report is written whole, with its closing line and result code), and
// every wait of an ending run is bounded, so none is needed to cut it short.
#include <atomic>

#include "EndRequest_win.h"
#include "platform/Interruption.h"

namespace platform {
namespace {

std::atomic<int> requestedBy{0};

void onRequest(int signal) {
    int expected = 0;
    requestedBy.compare_exchange_strong(expected, signal);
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
