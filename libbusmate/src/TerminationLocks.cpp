// Ctrl-C, a kill or a closed terminal must not leave the bus or port lock taken for the
// next run. Only the semaphores need posting: the kernel drops the lock files' flocks at exit.
#include <stdlib.h>

#include "busmate/Busmate.h"
#include "platform/Interruption.h"
#include "platform/NamedSemaphore.h"

namespace NV_CAN {

namespace {

void releaseLocksAndExit(int signalNumber) {
    platform::releaseHeldSemaphoresFromSignal();
    _exit(128 + signalNumber);
}

}  // namespace

void releaseLocksOnTermination() { platform::onTerminationRequest(releaseLocksAndExit); }

}  // namespace NV_CAN
