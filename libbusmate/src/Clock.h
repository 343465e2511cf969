// The platform's monotonic clock under the names the library has always used.
#pragma once

#include "platform/MonotonicClock.h"

namespace NV_CAN {

using platform::addNanoseconds;
using platform::elapsedSeconds;
using platform::monotonicNow;
using platform::NS_PER_SECOND;
using platform::sleepMicroseconds;
using platform::sleepUntil;
using platform::timeDiff;
using platform::toNanoseconds;

}  // namespace NV_CAN
