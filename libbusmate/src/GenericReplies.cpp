#include <cstdio>

#include "BusmateFrame.h"
#include "GenericRequest.h"

namespace NV_CAN {

namespace {

void onConfigMemory(GenericRequest& request, const can_frame& reply)
{
    TaskStructure& task = request.task;
    const uint32_t extendedId = extendedIdOf(reply);
    const uint8_t parameter = reply.data[3];
    if (reply.can_dlc == 6 || reply.can_dlc == 8) {
        ConfigValueRecord record{parameter, extendedId, littleEndianOf(reply, 4, reply.can_dlc == 6 ? 2 : 4)};
        task.report(&record, Result);
        return;
    }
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
    const TaskID id = reply.can_dlc == 4 ? ConfigMem : task.taskId;
    task.report(task.node, id, &record, NoResult);
}

void onUniqueId(GenericRequest& request, const can_frame& reply)
{
    const uint32_t extendedId = extendedIdOf(reply);
    if (reply.can_dlc == 8) {
        UniqueIdRecord record{extendedId, busmate_frame::get_unique_id(&reply)};
        request.task.report(&record, Result);
        return;
    }
    ExtendedIdRecord record{extendedId};
    request.task.report(&record, NoResult);
}

void onSetNodeId(GenericRequest& request, const can_frame& reply)
{
    TaskStructure& task = request.task;
    ExtendedIdRecord record{extendedIdOf(reply)};
    if (reply.can_dlc == 2 && reply.data[1] == task.node) {
        task.report(&record, Result);
    } else if (reply.can_dlc == 2) {
        task.report(reply.data[1], task.taskId, &record, NoResult);
    } else {
        task.report(&record, NoResult);
    }
}

// Invalidation and boot-loader/application entry: length 3 with an accepted flag.
void onAcceptance(GenericRequest& request, const can_frame& reply, bool isInvalidate)
{
    TaskStructure& task = request.task;
    const uint32_t extendedId = extendedIdOf(reply);
    if (isInvalidate) {
        request.keepWaiting = false;
    }
    if (reply.can_dlc != 3) {
        ExtendedIdRecord record{extendedId};
        task.report(&record, NoResult);
        return;
    }
    if (reply.data[2] == 0) {
        FlagRecord record{extendedId, false};
        task.report(reply.data[1], task.taskId, &record, NoResult);
        return;
    }
    if (!isInvalidate && task.taskId == ClearNodeId) {
        request.keepWaiting = false;
        return;
    }
    FlagRecord record{extendedId, true};
    task.report(&record, Result);
}

void onLight(GenericRequest& request, const can_frame& reply)
{
    FlagRecord record{extendedIdOf(reply), true};
    request.task.report(&record, Result);
}

}  // namespace

void dispatchGenericReply(GenericRequest& request, const can_frame& reply)
{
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
