// Deletes every parameter of one node that holds a value within a range (never 0..31).
#include "Handlers.h"

namespace NV_CAN {

namespace {

constexpr uint8_t FIRST_CLEARABLE = 32;
constexpr uint8_t READ = 0;
constexpr uint8_t DELETE = 2;

// Reads the parameter first and deletes it only if the reply has more than 5 bytes; a missing or
// shorter reply counts as no value. The same frame serves both requests, so data[3] still names
// the parameter when data[2] turns to DELETE.
void clearIfPresent(TaskStructure& task, HandlerContext& context, can_frame& frame, uint8_t parameter) {
    frame.data[2] = READ;
    frame.data[3] = parameter;
    context.bus.writeSocket(frame);
    const std::unique_ptr<can_frame> value = context.bus.readSocket();
    if (!value || value->can_dlc <= 5) {
        return;
    }
    frame.data[2] = DELETE;
    context.bus.writeSocket(frame);
    const std::unique_ptr<can_frame> deleted = context.bus.readSocket();
    if (deleted && deleted->can_dlc == 4 && deleted->data[2] == DELETE) {
        ClearRangeRecord record{deleted->data[3], true, deleted->can_id};
        task.report(&record, Result);
    }
}

}  // namespace

bool handleClearRange(TaskStructure& task, HandlerContext& context) {
    std::unique_ptr<can_frame> frame = std::move(task.frame);
    if (!frame) {
        task.report(nullptr, NoResult);
        return false;
    }
    // The range must be saved here, because clearIfPresent overwrites both bytes for each
    // parameter.
    const uint8_t first = frame->data[2];
    const uint8_t last = frame->data[3];
    frame->data[0] = static_cast<uint8_t>(ConfigMem);
    frame->can_dlc = 4;
    if (task.node == BROADCAST_NODE || first < FIRST_CLEARABLE) {
        task.report(task.node, ConfigMem, nullptr, NoResult);
        return false;
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never pass a last of
    // 255. If last is below first, nothing is sent and Completed is still reported.
    for (int parameter = first; parameter <= last; ++parameter) {
        clearIfPresent(task, context, *frame, static_cast<uint8_t>(parameter));
    }
    task.report(nullptr, Completed);
    return true;
}

}  // namespace NV_CAN
