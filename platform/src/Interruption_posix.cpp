#include "platform/Interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// The only state a signal handler may touch: written once, read by the run.
std::atomic<int> requestedBy{0};
int wakePipe[2] = {-1, -1};

void onSignal(int signal) {
    int expected = 0;
    // Only the first request counts. Ctrl-C pressed again while the run ends would otherwise
    // kill it half way through its report; the run bounds its own ending instead.
    if (!requestedBy.compare_exchange_strong(expected, signal)) return;
    const int savedErrno = errno;
    const char byte = 1;
    (void)!::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void keepRunningWhenOutputCloses() { ::signal(SIGPIPE, SIG_IGN); }

void installInterruptionHandlers() {
    keepRunningWhenOutputCloses();
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes resume (a report half written to a full pipe is not lost); poll(),
    // which every wait of the run sits in, still returns EINTR, so waits notice at once.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void onTerminationRequest(void (*handler)(int signal)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

std::optional<int> interruptionSignal() {
    const int signal = requestedBy.load();
    if (signal == 0) return std::nullopt;
    return signal;
}

int interruptionDescriptor() { return wakePipe[0]; }

}  // namespace platform
