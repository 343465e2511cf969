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

// While it lives, the sleeps of the thread that made it (sleepUntil, sleepMicroseconds) end
// within a fraction of a millisecond of their deadline, for one task that paces frames.
// Windows gives a program that does not ask a timer tick of about 15.6 ms: there it makes a
// high-resolution waitable timer for this thread, or, where the system has none, raises the
// system's timer resolution to 1 ms and gives it back when it goes. Elsewhere sleeps are
// fine already (see tightenTimers) and it does nothing.
class FineSleeps {
public:
    FineSleeps();
    ~FineSleeps();
    FineSleeps(const FineSleeps&) = delete;
    FineSleeps& operator=(const FineSleeps&) = delete;

private:
    // The Windows form's; elsewhere unused.
    [[maybe_unused]] void* timer_ = nullptr;      // the waitable timer, where there is one
    [[maybe_unused]] bool raisedPeriod_ = false;  // the system's timer resolution was raised instead
    [[maybe_unused]] FineSleeps* outer_ = nullptr;
};

}  // namespace platform
