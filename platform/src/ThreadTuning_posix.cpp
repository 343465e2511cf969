#include <signal.h>
#include <sys/prctl.h>

#include "platform/ThreadTuning.h"

namespace platform {

void keepTerminationRequestsFromThisThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Threads started from this one afterwards inherit the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool tightenTimers(std::uint64_t slackNanoseconds) {
    return prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slackNanoseconds), 0UL, 0UL, 0UL) == 0;
}

}  // namespace platform

namespace platform {

// clock_nanosleep sleeps to its deadline within the timer slack; nothing to hold.
FineSleeps::FineSleeps() {}
FineSleeps::~FineSleeps() {}

}  // namespace platform
