// Single requests: configuration memory, ids, invalidation, boot-loader and application
// entry, LED. Requests that restart a node go on with the rejoin phase.
#include "Clock.h"
#include "GenericRequest.h"
#include "Handlers.h"

namespace NV_CAN {

namespace {

int64_t timeLimitSeconds(TaskID id) { return id == InvalidateAppAndLib ? 15 : 1; }

// The NoWait ids are left out on purpose: they send the same kind of request but end without the
// rejoin phase.
bool needsRejoin(TaskID id) {
    return id == SetNodeId || id == EnterBootloader || id == EnterApplication || id == ClearNodeId;
}

TaskID withoutNoWait(TaskID id) {
    if (id == EnterApplicationNoWait) {
        return EnterApplication;
    }
    if (id == EnterBootloaderNoWait) {
        return EnterBootloader;
    }
    return id;
}

// A broadcast reads on until the time limit, as several nodes may answer. Invalidation and
// ClearNodeId read on until a reply handler clears keepWaiting. Other requests to a single node
// end after one read, answered or not.
bool keepsReading(const GenericRequest& request) {
    const TaskID id = request.task.taskId;
    return request.addressedNode == BROADCAST_NODE ||
           ((id == InvalidateAppAndLib || id == ClearNodeId) && request.keepWaiting);
}

}  // namespace

bool handleGeneric(TaskStructure& task, HandlerContext& context) {
    const timespec start = context.clock.now();
    std::unique_ptr<can_frame> frame = std::move(task.frame);
    if (!frame) {
        task.report(nullptr, NoResult);
        return false;
    }
    // The addressed node is taken from the frame here, because the frame is freed once it is sent.
    GenericRequest request{task, context, frame->data[1]};
    const int64_t limit = timeLimitSeconds(task.taskId);
    // Must be decided before withoutNoWait changes the id; afterwards EnterBootloaderNoWait would
    // look like EnterBootloader and wrongly enter the rejoin phase.
    const bool rejoin = needsRejoin(task.taskId);
    task.taskId = withoutNoWait(task.taskId);

    context.bus.writeSocket(*frame);
    frame.reset();

    for (;;) {
        const std::unique_ptr<can_frame> reply = context.bus.readSocket();
        if (reply && reply->can_dlc > 0) {
            dispatchGenericReply(request, *reply);
        } else {
            context.clock.sleepMicroseconds(100);
        }
        const timespec now = context.clock.now();
        if (context.aborted()) {
            return false;
        }
        // The limit is tested only between reads, so the last read can run past it.
        if (elapsedSeconds(start, now) >= limit || !keepsReading(request)) {
            break;
        }
    }
    if (!rejoin) {
        task.report(nullptr, Completed);
        return true;
    }
    return runRejoinPhase(request);
}

}  // namespace NV_CAN
