// Shared state of one generic request: the reply loop and the rejoin phase that follows
// a restart request.
#pragma once

#include <cstdint>

#include "HandlerContext.h"
#include "TaskStructure.h"

namespace NV_CAN {

struct GenericRequest {
    TaskStructure& task;
    HandlerContext& context;
    uint8_t addressedNode;  // request data[1]
    bool keepWaiting = true;
    uint32_t savedExtendedId = 0;  // the node whose id was cleared
    bool savedValid = false;
};

// Applies the reply rules to one reply.
void dispatchGenericReply(GenericRequest& request, const can_frame& reply);

// Follows a restarted node until it answers a discovery again (at most 10 s).
bool runRejoinPhase(GenericRequest& request);

}  // namespace NV_CAN
