// After a restart request the node must show up again: alternate boot-loader and
// application discoveries until it answers, for at most 10 s.
#include "BusmateFrame.h"
#include "Clock.h"
#include "GenericRequest.h"

namespace NV_CAN {

namespace {

constexpr int64_t LISTEN_ONLY_SECONDS = 1;  // reads after the first request, without resending
// Compared with `>`, so the phase gives up when the count of elapsed seconds reaches 10.
constexpr int64_t LAST_SECOND = 9;
constexpr int64_t SETTLE_NS = 250'000'000;

void sendDiscovery(HandlerContext& context, bool application, uint8_t target) {
    context.clock.sleepMicroseconds(200);
    const std::unique_ptr<can_frame> frame(application ? busmate_frame::make_discover_app(target)
                                                       : busmate_frame::make_discover(target));
    context.bus.writeSocket(*frame);
}

// True when the reply shows the restarted node.
bool reportIfSeen(GenericRequest& request, const can_frame& reply, bool alternation) {
    TaskStructure& task = request.task;
    const uint32_t extendedId = extendedIdOf(reply);
    // A node whose id was cleared cannot be recognised by its old number, so the extended id saved
    // earlier is compared first. Replies that do not match still go through the node test below.
    if (task.taskId == ClearNodeId && request.savedValid && extendedId == request.savedExtendedId) {
        FlagRecord record{extendedId, alternation};
        task.report(&record, Completed);
        return true;
    }
    if (reply.data[1] != request.addressedNode) {
        return false;
    }
    // These two tasks hand the callback a record with the node's extended id and the alternation
    // flag; the others get only the completion.
    if (task.taskId == EnterBootloader || task.taskId == EnterApplication) {
        FlagRecord record{extendedId, alternation};
        task.report(&record, Completed);
    } else {
        task.report(nullptr, Completed);
    }
    return true;
}

}  // namespace

bool runRejoinPhase(GenericRequest& request) {
    HandlerContext& context = request.context;
    TaskStructure& task = request.task;
    const timespec rejoinStart = context.clock.now();
    timespec previous = rejoinStart;
    bool alternation = false;
    // After its id is cleared the node no longer listens under the old number, so the discovery
    // goes to all nodes.
    const uint8_t target = task.taskId == ClearNodeId ? BROADCAST_NODE : request.addressedNode;
    bool found = false;
    bool sendFirst = true;

    while (!found) {
        if (sendFirst) {
            sendDiscovery(context, alternation, target);
        }
        const std::unique_ptr<can_frame> reply = context.bus.readSocket();
        if (reply && reply->can_dlc > 0 && reportIfSeen(request, *reply, alternation)) {
            found = true;
            if (timeDiff(rejoinStart, previous).tv_nsec < SETTLE_NS) {
                context.clock.sleepMicroseconds(SETTLE_NS / 1000);
            }
        }
        // Flips after each read, whether or not a discovery was sent, so that boot-loader and
        // application requests take turns once resending starts.
        alternation = !alternation;
        previous = context.clock.now();
        if (context.aborted()) {
            return false;
        }
        const int64_t elapsed = elapsedSeconds(rejoinStart, previous);
        // The limit applies only while nothing was found, so an answer in the last pass still
        // counts.
        if (!found && elapsed > LAST_SECOND) {
            break;
        }
        // The first pass always sends. Passes then only listen while the count is 0 or 1, and
        // sending resumes at 2, which gives the node time to restart before it is asked again.
        sendFirst = elapsed > LISTEN_ONLY_SECONDS;
    }
    if (!found) {
        task.report(nullptr, NoResult);
    }
    // True means that the phase ran to its end, found or not; the callback's status tells the two
    // apart.
    return true;
}

}  // namespace NV_CAN
