// Settings of the calling thread for threads that pace a serial line.
#pragma once

#include <cstdint>

namespace platform {

// Requests to end the process (SIGINT, SIGTERM, SIGHUP) are served by the other threads,
// whose handlers know which locks are held. Nothing to do where requests come on a thread
// of their own (Windows).
void keepTerminationRequestsFromThisThread();

// Sleeps of this thread end at most about `slackNanoseconds` late, where the system lets a
// thread choose; true when it did.
bool tightenTimers(std::uint64_t slackNanoseconds);

}  // namespace platform
