/*
 * Turns each reply to a generic request into a typed record and reports it through the task. The
 * reply's command byte selects the function, which then judges success by the frame length and,
 * for some kinds, by flag bytes. All of them share the GenericRequest, through which they also
 * steer the caller: clearing keepWaiting ends its read loop for invalidation and ClearNodeId, and
 * the saved extended id travels on to the rejoin phase.
 */
#include <cstdio>

#include "BusmateFrame.h"
#include "GenericRequest.h"

namespace NV_CAN {

namespace {

// The task id a reply is reported under. A reply of the task's own kind carries the
// task's id; a reply of another kind (a late or foreign answer on the bus) carries its own
// kind, so that the callback's record always has the type its task id promises.
TaskID reportIdFor(const TaskStructure& task, uint8_t replyKind) {
    switch (task.taskId) {
        // Both kinds are handled by onUniqueId and share its record types, so a GetUniqueId reply
        // to a SetUniqueId task can keep the task's id.
        case GetUniqueId:
        case SetUniqueId:
            if (replyKind == GetUniqueId || replyKind == SetUniqueId) return task.taskId;
            break;
        case EnterBootloader:
        case EnterApplication:
        // ClearNodeId belongs here because onConfigMemory follows it with an EnterApplication
        // request, whose answer is part of the same task.
        case ClearNodeId:
            if (replyKind == EnterBootloader || replyKind == EnterApplication) return task.taskId;
            break;
        default:
            if (replyKind == task.taskId) return task.taskId;
            break;
    }
    return static_cast<TaskID>(replyKind);
}

// Reports under the task's own node, whichever node replied. Records are locals of the calling
// functions, so a callback must not keep the pointer.
void report(GenericRequest& request, const can_frame& reply, void* record, TaskState state) {
    request.task.report(request.task.node, reportIdFor(request.task, reply.data[0]), record, state);
}

// Takes the node from the caller, for replies that should be reported under the node that sent
// them.
void reportFor(GenericRequest& request, uint8_t node, const can_frame& reply, void* record, TaskState state) {
    request.task.report(node, reportIdFor(request.task, reply.data[0]), record, state);
}

void onConfigMemory(GenericRequest& request, const can_frame& reply) {
    TaskStructure& task = request.task;
    const uint32_t extendedId = extendedIdOf(reply);
    const uint8_t parameter = reply.data[3];
    // The length tells the value's size: 6 bytes carry a 2-byte value, 8 bytes a 4-byte one. In a
    // 6-byte reply, 0x34 and 0x12 in bytes 4 and 5 give 0x1234.
    if (reply.can_dlc == 6 || reply.can_dlc == 8) {
        ConfigValueRecord record{parameter, extendedId, littleEndianOf(reply, 4, reply.can_dlc == 6 ? 2 : 4)};
        report(request, reply, &record, Result);
        return;
    }
    // Here a 4-byte reply confirms the cleared node id; for other tasks the same frame means that
    // there is no value. keepWaiting stays set, so the caller reads on for the answer to the
    // EnterApplication request sent below.
    if (reply.can_dlc == 4 && reply.data[2] == 2 && task.taskId == ClearNodeId) {
        request.savedExtendedId = extendedId;
        request.savedValid = true;
        FlagRecord record{extendedId, true};
        task.report(&record, Result);
        // The node forgets its id on its next start: send it into its application.
        const std::unique_ptr<can_frame> enter(busmate_frame::make_basic(EnterApplication, task.node));
        request.context.bus.writeSocket(*enter);
        return;
    }
    ConfigNoValueRecord record{parameter, extendedId};
    report(request, reply, &record, NoResult);
}

void onUniqueId(GenericRequest& request, const can_frame& reply) {
    const uint32_t extendedId = extendedIdOf(reply);
    // Only a full 8-byte frame holds a unique id; with any other length just the sender's extended
    // id is reported, as NoResult.
    if (reply.can_dlc == 8) {
        UniqueIdRecord record{extendedId, busmate_frame::get_unique_id(&reply)};
        report(request, reply, &record, Result);
        return;
    }
    ExtendedIdRecord record{extendedId};
    report(request, reply, &record, NoResult);
}

void onSetNodeId(GenericRequest& request, const can_frame& reply) {
    TaskStructure& task = request.task;
    ExtendedIdRecord record{extendedIdOf(reply)};
    // Success needs both the exact length and the task's node in byte 1. A well-formed reply from
    // another node is reported under that node as NoResult.
    if (reply.can_dlc == 2 && reply.data[1] == task.node) {
        report(request, reply, &record, Result);
    } else if (reply.can_dlc == 2) {
        reportFor(request, reply.data[1], reply, &record, NoResult);
    } else {
        report(request, reply, &record, NoResult);
    }
}

// Invalidation and boot-loader/application entry: length 3 with an accepted flag.
void onAcceptance(GenericRequest& request, const can_frame& reply, bool isInvalidate) {
    TaskStructure& task = request.task;
    const uint32_t extendedId = extendedIdOf(reply);
    // Cleared before the checks, so that a refused or malformed answer ends the wait as well.
    if (isInvalidate) {
        request.keepWaiting = false;
    }
    if (reply.can_dlc != 3) {
        ExtendedIdRecord record{extendedId};
        report(request, reply, &record, NoResult);
        return;
    }
    if (reply.data[2] == 0) {
        FlagRecord record{extendedId, false};
        reportFor(request, reply.data[1], reply, &record, NoResult);
        return;
    }
    // No report here, since onConfigMemory delivers the result of ClearNodeId; the acceptance only
    // ends the read loop. A refusal has returned above, leaving keepWaiting set until the time
    // limit.
    if (!isInvalidate && task.taskId == ClearNodeId) {
        request.keepWaiting = false;
        return;
    }
    FlagRecord record{extendedId, true};
    report(request, reply, &record, Result);
}

// The reply's arrival alone counts as success; neither length nor flag is checked.
void onLight(GenericRequest& request, const can_frame& reply) {
    FlagRecord record{extendedIdOf(reply), true};
    report(request, reply, &record, Result);
}

}  // namespace

// The reply must hold at least one byte, which handleGeneric checks before calling. An unknown
// kind is only printed to standard error and never reaches the callback.
void dispatchGenericReply(GenericRequest& request, const can_frame& reply) {
    switch (reply.data[0]) {
        case ConfigMem:
            onConfigMemory(request, reply);
            break;
        case GetUniqueId:
        case SetUniqueId:
            onUniqueId(request, reply);
            break;
        case SetNodeId:
            onSetNodeId(request, reply);
            break;
        case InvalidateAppAndLib:
            onAcceptance(request, reply, true);
            break;
        case EnterBootloader:
        case EnterApplication:
            onAcceptance(request, reply, false);
            break;
        case LightLED:
            onLight(request, reply);
            break;
        default:
            std::fprintf(stderr, "unhandled response, taskid: 0x%x\n", static_cast<unsigned>(reply.data[0]));
            break;
    }
}

}  // namespace NV_CAN
