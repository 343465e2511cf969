// Requests to end nodeflash are passed on to the tool it runs through the tool's end-request
// event, since the tool has a console of its own and sees no Ctrl-C. The first request is
// the one the run ends by; later ones change nothing of how it ends.
#include <windows.h>

#include <atomic>

#include "EndRequest_win.h"
#include "platform/SignalRelay.h"

namespace platform {
namespace {

std::atomic<pid_t> forwardTo{0};
std::atomic<int> pendingSignal{0};

void passOn() {
    const pid_t pid = forwardTo.exchange(0);
    if (pid > 0) {
        const UniqueHandle event = win::endRequestEvent(static_cast<unsigned long>(pid));
        if (event.valid()) ::SetEvent(event.get());
    }
}

void relay(int number) {
    int none = 0;
    pendingSignal.compare_exchange_strong(none, number);
    passOn();
}

}  // namespace

void SignalRelay::install() { win::watchEndRequests(relay); }

int SignalRelay::pending() { return pendingSignal.load(); }

SignalRelay::Forwarding::Forwarding(pid_t pid) {
    forwardTo.store(pid);
    if (pendingSignal.load() != 0) passOn();
}

SignalRelay::Forwarding::~Forwarding() { forwardTo.store(0); }

}  // namespace platform
