#include "platform/SignalRelay.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace platform {
namespace {

std::atomic<pid_t> forwardTo{0};
volatile std::sig_atomic_t pendingSignal = 0;

static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler needs a lock-free pid");

// The pid is taken by exchange, so the handler and a new registration never both signal it.
void passOn(int number) {
    const pid_t pid = forwardTo.exchange(0);
    if (pid > 0) {
        ::kill(pid, number);
    }
}

extern "C" void relaySignal(int number) {
    pendingSignal = number;
    passOn(number);
}

}  // namespace

void SignalRelay::install() {
    struct sigaction action {};
    action.sa_handler = relaySignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes carry on; poll(), which waits on the tool, is never restarted and
    // so looks at the request at once.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
}

int SignalRelay::pending() { return pendingSignal; }

SignalRelay::Forwarding::Forwarding(pid_t pid) {
    forwardTo.store(pid);
    if (const int number = pendingSignal; number != 0) {
        passOn(number);
    }
}

SignalRelay::Forwarding::~Forwarding() { forwardTo.store(0); }

}  // namespace platform
