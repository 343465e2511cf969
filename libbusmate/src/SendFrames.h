// Writes a burst of frames, then listens until the bus has been quiet long enough.
#pragma once

#include <list>

#include "HandlerContext.h"
#include "busmate/Busmate.h"

namespace NV_CAN {

struct SendWindows {
    long totalNs = 200'000'000;  // the whole exchange lasts at least this long
    long idleNs = 40'000'000;    // and ends once the bus has been quiet this long
    long secondsLimit = 2;       // but never lasts longer than this
};

// Takes ownership of the frames. Every reply that arrives is passed to the predicate
// (reply, extended id, command, node, unique id); false from it ends the exchange at once.
// Returns false only on abort.
bool sendFrames(HandlerContext& context, std::list<can_frame*> frames, SendWindows windows,
                const FramePredicate& predicate);

}  // namespace NV_CAN
