#include "platform/ThreadTuning.h"

namespace platform {

void keepTerminationRequestsFromThisThread() {}

// The system's timer resolution is process-wide; sleeps are as fine as it makes them.
bool tightenTimers(std::uint64_t) { return false; }

}  // namespace platform
