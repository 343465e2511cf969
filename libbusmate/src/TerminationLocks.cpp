// Ctrl-C, a kill or a closed terminal must not leave the bus or port lock taken for the
// next run. Only the semaphores need posting: the kernel drops the lock files' flocks at exit.
#include <signal.h>
#include <unistd.h>

#include "platform/NamedSemaphore.h"
#include "busmate/Busmate.h"

namespace NV_CAN {

namespace {

void releaseLocksAndExit(int signalNumber) {
    platform::releaseHeldSemaphoresFromSignal();
    _exit(128 + signalNumber);
}

}  // namespace

void releaseLocksOnTermination() {
    struct sigaction action {};
    action.sa_handler = releaseLocksAndExit;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace NV_CAN
